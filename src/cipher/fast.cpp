#include "cipher/fast.h"

#include "cipher/frame.h"

#include <algorithm>

namespace tipring {
namespace {

constexpr std::uint32_t delta = 0x9E3779B9;
constexpr int fast_cycles = 8;
constexpr std::size_t block_size = xtea_block::extent;

xtea_key fast_key;

std::uint32_t load_word(byte_view bytes, std::size_t offset) { return bigendian_reader{bytes.subspan(offset)}.u32(); }

void store_words(xtea_block block, std::uint32_t y, std::uint32_t z) {
    for (std::size_t i = 0; i < 4; ++i) {
        block[i] = static_cast<std::uint8_t>(y >> (24 - 8 * i));
        block[i + 4] = static_cast<std::uint8_t>(z >> (24 - 8 * i));
    }
}

std::uint32_t mix(std::uint32_t word) { return ((word << 4) ^ (word >> 5)) + word; }

bool for_each_block(byte_span data, void (*transform)(xtea_block, const xtea_key&, int)) {
    if (data.size() % block_size != 0)
        return false;
    for (; !data.empty(); data = data.subspan(block_size))
        transform(data.first<block_size>(), fast_key, fast_cycles);
    return true;
}

} // namespace

void set_crypto_key(std::span<const std::uint8_t, 16> key, int kind) {
    if (kind == fast_key_kind)
        fast_key = {load_word(key, 0), load_word(key, 4), load_word(key, 8), load_word(key, 12)};
}

void encipher_new(xtea_block block, const xtea_key& key, int cycles) {
    std::uint32_t y = load_word(block, 0), z = load_word(block, 4), sum = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        y += mix(z) ^ (sum + key[sum & 3]);
        sum += delta;
        z += mix(y) ^ (sum + key[(sum >> 11) & 3]);
    }
    store_words(block, y, z);
}

void decipher_new(xtea_block block, const xtea_key& key, int cycles) {
    std::uint32_t y = load_word(block, 0), z = load_word(block, 4), sum = delta * static_cast<std::uint32_t>(cycles);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        z -= mix(y) ^ (sum + key[(sum >> 11) & 3]);
        sum -= delta;
        y -= mix(z) ^ (sum + key[sum & 3]);
    }
    store_words(block, y, z);
}

bool fast_encrypt(byte_span data) { return for_each_block(data, encipher_new); }
bool fast_decrypt(byte_span data) { return for_each_block(data, decipher_new); }

bool fast_wrap(byte_buffer& datagram) {
    if (datagram.size() < fast_shortest_text)
        return true;
    datagram.push_back(0);
    if (frame_prepend(datagram, byte_buffer(block_size - datagram.size() % block_size, ' ')))
        return fast_encrypt(datagram);
    datagram.pop_back();
    return false;
}

std::optional<byte_span> fast_unwrap(byte_span datagram) {
    if (datagram.size() < block_size)
        return datagram;
    if (!fast_decrypt(datagram))
        return std::nullopt;
    const byte_span text = frame_strip(datagram, std::min(as_text(datagram).find_first_not_of(' '), datagram.size()));
    return as_text(text).ends_with('\0') ? text.first(text.size() - 1) : text;
}

} // namespace tipring
