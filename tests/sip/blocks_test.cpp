/*
 * Allocates blocks of mixed sizes over three rounds and checks that each is big enough and that no
 * two in use share an address.
 */
#include "sip/blocks.h"

#include "sip/handles.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <set>

namespace tipring::test {
namespace {

TEST(Blocks, EachIsLargeEnoughAndHasOneUser) {
    osip_reuse_blocks();
    for (int round = 0; round < 3; ++round) {
        std::set<void*> in_use;
        for (std::size_t index = 0; index < 10'000; ++index) {
            // Sizes run from 0 to 199, downwards in the middle round, so freed blocks are asked
            // for in another order.
            const std::size_t size = (round == 1 ? 10'000 - index : index) % 200;
            void* const block = osip_malloc(size);
            ASSERT_GE(malloc_usable_size(block), size);
            ASSERT_TRUE(in_use.insert(block).second);
        }
        for (void* block : in_use)
            osip_free(block);
    }
}

} // namespace
} // namespace tipring::test
