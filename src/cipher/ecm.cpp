#include "cipher/ecm.h"

#include "runtime/md5.h"

#include <bit>

namespace tipring {
namespace {

std::array<char, 32> key_text;

void swap_halves(byte_span data) {
    for (std::uint8_t& byte : data)
        byte = std::rotl(byte, 4);
}

void apply_key(byte_span data) {
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] ^= static_cast<std::uint8_t>(key_text[i % key_text.size()]);
}

} // namespace

void ecm_crypt_init(std::string_view key) { to_hex(MD5(as_bytes(key))).copy(key_text.data(), key_text.size()); }

bool ecm_encrypt(byte_buffer& datagram) {
    swap_halves(datagram);
    apply_key(datagram);
    return true;
}

byte_span ecm_decrypt(byte_span datagram) {
    apply_key(datagram);
    swap_halves(datagram);
    return datagram;
}

} // namespace tipring
