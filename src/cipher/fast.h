// The fast cipher: XTEA of 8 cycles, block by block, over a frame of one to eight blanks, the text and a NUL.
#pragma once

#include "runtime/text.h"

#include <array>
#include <optional>

namespace tipring {

using xtea_block = std::span<std::uint8_t, 8>;
using xtea_key = std::array<std::uint32_t, 4>;

constexpr int fast_key_kind = 4;

/// A shorter text goes out in the clear.
constexpr std::size_t fast_shortest_text = 3;

/// Takes the four words most significant byte first. A key of another kind than the fast cipher's is ignored.
void set_crypto_key(std::span<const std::uint8_t, 16> key, int kind);

void encipher_new(xtea_block block, const xtea_key& key, int cycles);
void decipher_new(xtea_block block, const xtea_key& key, int cycles);

/// False, with nothing done, when the data is not whole blocks.
bool fast_encrypt(byte_span data);
bool fast_decrypt(byte_span data);

/// Frames and enciphers.
bool fast_wrap(byte_buffer& datagram);

/// Less than a block is clear text; none for any other length that is not whole blocks.
std::optional<byte_span> fast_unwrap(byte_span datagram);

} // namespace tipring
