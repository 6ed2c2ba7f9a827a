// The n2c cipher. A frame is the tag 1 and the text's length, in 16 bits each, then the text with every byte replaced
// through a table.
#pragma once

#include "runtime/text.h"

#include <array>
#include <optional>

namespace tipring {

using n2c_table = std::array<std::uint8_t, 256>;

enum class n2c_map_mode { fixed = 1, self_inverse = 2, random = 3 };

/// Makes an encoding table; none for an unknown mode. The fixed one is the default. A random one is printed, since the
/// peer has no other way to learn it.
std::optional<n2c_table> init_security_map(n2c_map_mode mode);

/// False, with nothing changed, when the encoding table is not a permutation.
bool n2c_set_table(const n2c_table& table);

/// An empty datagram stays as it is.
bool n2c_encrypt(byte_buffer& datagram);
byte_span n2c_decrypt(byte_span datagram);

/// Prints the bytes in hex on standard output.
void dump(byte_view data);

} // namespace tipring
