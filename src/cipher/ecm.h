// The ecm cipher: each byte has its halves swapped and is XORed with a character of the key's MD5 digest in hex.
#pragma once

#include "runtime/text.h"

namespace tipring {

void ecm_crypt_init(std::string_view key);

bool ecm_encrypt(byte_buffer& datagram);
byte_span ecm_decrypt(byte_span datagram);

} // namespace tipring
