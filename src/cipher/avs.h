// The avs cipher. A frame is a row number and a factor in the clear, then the frame's length in 16 bits and the text,
// both XORed with that row of the key table and with the factor.
#pragma once

#include "runtime/text.h"

#include <array>

namespace tipring {

/// 256 rows of 16 bytes.
using avs_table = std::array<std::uint8_t, 4096>;

void avs_set_table(const avs_table& table);

/// An empty datagram stays as it is.
bool avs_encrypt(byte_buffer& datagram);
byte_span avs_decrypt(byte_span datagram);

/// Whether the datagram has a text and its length field deciphers to its length.
bool check_packet(byte_view datagram);

} // namespace tipring
