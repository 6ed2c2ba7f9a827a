#include "sip/rfc2833.h"

namespace tipring {
namespace {

constexpr std::string_view keys = "0123456789*#"; // by event code

struct packet {
    std::uint8_t end_bit;
    std::uint16_t duration; // in timestamp units
};

constexpr packet packets[] = {{0, 160}, {0, 320}, {0x80, 480}, {0x80, 480}, {0x80, 480}};

} // namespace

std::optional<rfc2833_event> rfc2833_create_event(char key) {
    const std::size_t code = keys.find(key);
    if (code == keys.npos)
        return std::nullopt;
    return rfc2833_event{static_cast<int>(code)};
}

std::optional<rfc2833_payload> rfc2833_fill_buffer(rfc2833_event& event) {
    if (event.packets_produced >= std::ssize(packets))
        return std::nullopt;
    const auto [end_bit, duration] = packets[event.packets_produced++];
    const auto byte = [](int value) { return static_cast<std::uint8_t>(value); };
    return {{byte(event.event), byte(end_bit | (event.volume & 0x3F)), byte(duration >> 8), byte(duration)}};
}

std::optional<char> rfc2833_key(byte_view payload) {
    if (payload.size() < sizeof(rfc2833_payload) || payload[0] >= keys.size())
        return std::nullopt;
    return keys[payload[0]];
}

} // namespace tipring
