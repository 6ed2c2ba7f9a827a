// The vos cipher. A frame names the local number that the message concerns, and holds the text enciphered with RC4
// under that number's password:
//
//   protocol id (2) | reserve (2) | algorithm (2) | length of the rest (2) | type (1) | length (1) | identity | text
#pragma once

#include "runtime/text.h"

#include <functional>
#include <optional>

namespace tipring {

/// Gives the password of the number with this identity; none when there is no such number.
using vos_password_lookup = std::function<std::optional<std::string_view>(std::string_view identity)>;

/// Without an identity or a password the datagram stays as it is, and so goes out in the clear.
bool vos_encrypt(byte_buffer& datagram, std::string_view identity, std::optional<std::string_view> password);
byte_span vos_decrypt(byte_span datagram, const vos_password_lookup& lookup);

} // namespace tipring
