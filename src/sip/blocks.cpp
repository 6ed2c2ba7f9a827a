#include "sip/blocks.h"

#include "sip/handles.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <malloc.h>

namespace tipring {
namespace {

constexpr std::size_t size_step = 8;

struct shelf {
    std::size_t count;
    std::array<void*, 127> blocks;
};

/// Shelf n holds blocks of at least n steps. They are the C library's, so free() and realloc() take them too.
std::array<shelf, 16> shelves;

void* take_block(std::size_t size) {
    // The C library's sizes go in two steps, so a block may lie one shelf higher; and none is below three.
    const std::size_t steps = std::max<std::size_t>((size + size_step - 1) / size_step, 3);
    for (std::size_t index = steps; index <= steps + 1 && index < shelves.size(); ++index)
        if (shelf& from = shelves[index]; from.count > 0)
            return from.blocks[--from.count];
    return std::malloc(std::max(size, 3 * size_step));
}

void give_block(void* block) {
    const std::size_t index = malloc_usable_size(block) / size_step;
    if (block && index < shelves.size() && shelves[index].count < shelves[index].blocks.size())
        shelves[index].blocks[shelves[index].count++] = block;
    else
        std::free(block);
}

} // namespace

void osip_reuse_blocks() { osip_set_allocators(take_block, std::realloc, give_block); }

} // namespace tipring
