/*
 * Checks printable() and make_printable() against a plain loop, for each byte value at each place
 * in texts of 1 to 19 characters.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

namespace tipring::test {
namespace {

TEST(Text, EveryControlCharacterBecomesABlankWhereverItStands) {
    const auto expected = [](std::string text, std::size_t from) {
        for (std::size_t index = from; index < text.size(); ++index)
            if (static_cast<unsigned char>(text[index]) < 0x20 || text[index] == 0x7F)
                text[index] = ' ';
        return text;
    };
    for (int byte = 0; byte < 256; ++byte)
        for (std::size_t size = 1; size <= 19; ++size)
            for (std::size_t place = 0; place < size; ++place) {
                // The filler has its top bit set, 0x80 to 0x92, so the byte under test is the only
                // one that may turn blank.
                std::string text(size, static_cast<char>(0x80 | place));
                text[place] = static_cast<char>(byte);
                EXPECT_EQ(printable(text), expected(text, 0)) << byte << " at " << place;
                // Never past the byte: place 5 starts at 2.
                const std::size_t from = place % 3;
                std::string in_place = text;
                make_printable(in_place, from);
                EXPECT_EQ(in_place, expected(text, from)) << byte << " at " << place << " from " << from;
            }
}

} // namespace
} // namespace tipring::test
