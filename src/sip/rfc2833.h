// Telephone-event payloads (RFC 2833) for the twelve keys of a telephone.
#pragma once

#include "runtime/text.h"

#include <array>
#include <optional>

namespace tipring {

/// Event code, end bit and volume, and two bytes of duration.
using rfc2833_payload = std::array<std::uint8_t, 4>;

struct rfc2833_event {
    int event;
    int packets_produced = 0;
    int volume = 7;
};

/// None for anything but a digit, '*' and '#'.
std::optional<rfc2833_event> rfc2833_create_event(char key);

/// The event's next payload: two of growing duration, then the end three times, then none.
std::optional<rfc2833_payload> rfc2833_fill_buffer(rfc2833_event& event);

/// The key that a payload names; none when it is short or names another event.
std::optional<char> rfc2833_key(byte_view payload);

} // namespace tipring
