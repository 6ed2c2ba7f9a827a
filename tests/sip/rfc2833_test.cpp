/*
 * Checks the telephone-event payloads of RFC 2833 for the keys of a phone, from key to packets and
 * from payload back to key.
 */
#include "sip/rfc2833.h"

#include <gmock/gmock.h>

namespace tipring::test {
namespace {

TEST(Rfc2833, AKeyGivesTwoProgressPacketsAndTheEndThreeTimes) {
    auto event = rfc2833_create_event('#').value();
    std::vector<std::string> payloads;
    // Two calls more than there are packets: the last two return nothing. The duration grows by
    // 160 (0x00a0, 0x0140, 0x01e0), then stays while the end bit turns 07 into 87.
    for (int call = 0; call < 7; ++call)
        if (const auto payload = rfc2833_fill_buffer(event))
            payloads.push_back(to_hex(*payload));
    EXPECT_THAT(payloads, testing::ElementsAre("0b0700a0", "0b070140", "0b8701e0", "0b8701e0", "0b8701e0"));
}

TEST(Rfc2833, KeysAndEventCodesMapBothWays) {
    for (const auto& [key, code] : {std::pair<char, std::uint8_t>{'0', 0}, {'7', 7}, {'9', 9}, {'*', 10}, {'#', 11}}) {
        EXPECT_EQ(rfc2833_create_event(key).value().event, code);
        EXPECT_EQ(rfc2833_key(byte_buffer{code, 0x8A, 0x03, 0x20}), key);
    }
    for (const char key : {'A', 'p', ' ', '\0'})
        EXPECT_FALSE(rfc2833_create_event(key)) << key;
    // Too short a payload, or an event above 11, gives no key.
    for (const byte_buffer& payload : {byte_buffer{}, {7, 7, 0}, {12, 7, 0, 160}, {255, 7, 0, 160}})
        EXPECT_FALSE(rfc2833_key(payload)) << to_hex(payload);
}

} // namespace
} // namespace tipring::test
