// Chooses the payload cipher. At most one runs; with several switched on, sending and receiving do not prefer the
// same one.
#pragma once

#include "model/phone.h"

namespace tipring {

/// False, with errno set, when the datagram is too long for its frame.
bool payload_encrypt(const phone& phone, byte_buffer& datagram);

/// In place. None when the datagram has to be dropped.
std::optional<byte_span> payload_decrypt(const phone& phone, byte_span datagram);

} // namespace tipring
