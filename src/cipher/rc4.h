// The RC4 stream cipher. Enciphering and deciphering are the same operation.
#pragma once

#include "runtime/text.h"

#include <array>

namespace tipring {

struct rc4_state {
    std::uint8_t x = 0, y = 0;
    std::array<std::uint8_t, 256> m;
};

/// The empty key acts as the one-byte key 0.
rc4_state rc4_setup(byte_view key);

/// Goes on with the state's stream.
void rc4_crypt(rc4_state& state, byte_span data);

/// With a fresh state.
void rc4_transform(std::string_view key, byte_span data);

} // namespace tipring
