// What the ciphers that frame a datagram share.
//
// Every cipher has the same shape. X_encrypt replaces a datagram with what goes on the wire, and fails, with errno
// EMSGSIZE, only when that would be too long. X_decrypt works in place and gives the clear text, at the front of the
// buffer with zeros behind it, or else the datagram untouched when it does not check out.
#pragma once

#include "runtime/bigendian.h"

namespace tipring {

/// Puts `header` in front of the datagram.
bool frame_prepend(byte_buffer& datagram, byte_view header);

/// Moves what follows the header to the front, and clears the rest.
byte_span frame_strip(byte_span frame, std::size_t header_size);

/// The big-endian 16-bit field at `offset`.
inline unsigned frame_field(byte_view frame, std::size_t offset) {
    return bigendian_reader{frame.subspan(offset)}.u16();
}

} // namespace tipring
