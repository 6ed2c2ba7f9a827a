#include "cipher/avs.h"

#include "cipher/frame.h"
#include "runtime/log.h"
#include "runtime/random.h"

namespace tipring {
namespace {

constexpr std::size_t header_size = 4;
constexpr std::size_t clear_size = 2;
constexpr std::size_t row_size = 16;

avs_table Secret_Data;

/// Enciphers or deciphers a frame by its own row number and factor.
void TKPT_Secret(byte_span frame) {
    const std::uint8_t row = frame[0], factor = frame[1];
    const byte_span secret = frame.subspan(clear_size);
    for (std::size_t i = 0; i < secret.size(); ++i)
        secret[i] ^= Secret_Data[row * row_size + i % row_size] ^ factor;
}

unsigned length_field(byte_view frame) {
    std::array header{frame[0], frame[1], frame[2], frame[3]};
    TKPT_Secret(header);
    return frame_field(header, clear_size);
}

} // namespace

void avs_set_table(const avs_table& table) { Secret_Data = table; }

bool avs_encrypt(byte_buffer& datagram) {
    if (datagram.empty())
        return true;
    const std::uint8_t row = random_u32() % 256, factor = random_u32() % 256;
    const std::size_t length = header_size + datagram.size();
    if (!frame_prepend(datagram, bigendian_writer{}.u8(row).u8(factor).u16(length).written))
        return false;
    TKPT_Secret(datagram);
    LOG("SCNo=%d Factor=%d", row, factor);
    return true;
}

byte_span avs_decrypt(byte_span datagram) {
    if (datagram.size() > header_size)
        LOG("SCNo=%d Factor=%d raw_len=%u len=%zu", datagram[0], datagram[1], length_field(datagram), datagram.size());
    if (!check_packet(datagram))
        return datagram;
    TKPT_Secret(datagram);
    return frame_strip(datagram, header_size);
}

bool check_packet(byte_view datagram) {
    return datagram.size() > header_size && length_field(datagram) == datagram.size();
}

} // namespace tipring
