#include "cipher/vos.h"

#include "cipher/frame.h"
#include "cipher/rc4.h"
#include "runtime/log.h"

#include <cerrno>

namespace tipring {
namespace {

constexpr unsigned protocol_id = 0x4B53;
constexpr std::uint8_t algorithm_rc4 = 1;
constexpr std::size_t header_size = 8;
constexpr std::size_t identity_offset = 10;
constexpr std::size_t longest_identity = 255;

/// All that stands before the text.
byte_buffer vos_header_write(std::string_view identity, std::size_t text_size) {
    const std::size_t length = identity_offset - header_size + identity.size() + text_size;
    bigendian_writer header;
    header.u16(protocol_id).u16(0).u16(algorithm_rc4).u16(length);
    return header.u8(0).u8(identity.size()).bytes(as_bytes(identity)).written;
}

bool has_header(byte_view frame) {
    if (frame.size() < header_size)
        return false;
    LOG("protocol id = %x", frame_field(frame, 0));
    LOG("reserve = %x", frame_field(frame, 2));
    LOG("algorithm = %x", frame_field(frame, 4));
    LOG("length = %x", frame_field(frame, 6));
    return frame_field(frame, 0) == protocol_id && frame_field(frame, 6) == frame.size() - header_size;
}

std::optional<std::string_view> read_identity(byte_view frame) {
    if (!has_header(frame) || frame.size() < identity_offset)
        return std::nullopt;
    const std::uint8_t type = frame[header_size], length = frame[header_size + 1];
    if (length > frame.size() - identity_offset)
        return std::nullopt;
    const std::string_view identity = as_text(frame.subspan(identity_offset, length));
    LOG("identifier type = %x", type);
    LOG("identifier length = %x", length);
    LOG("identifier = %s", identity.empty() ? "NULL" : printable(identity).c_str());
    return identity;
}

} // namespace

bool vos_encrypt(byte_buffer& datagram, std::string_view identity, std::optional<std::string_view> password) {
    if (!identity.empty())
        LOG("ID=%s", printable(identity).c_str());
    if (identity.empty() || !password) {
        LOG_FAILED();
        return true;
    }
    if (identity.size() > longest_identity) {
        errno = EMSGSIZE;
        return false;
    }
    const std::size_t text_size = datagram.size();
    if (!frame_prepend(datagram, vos_header_write(identity, text_size)))
        return false;
    rc4_transform(*password, byte_span{datagram}.last(text_size));
    return true;
}

byte_span vos_decrypt(byte_span datagram, const vos_password_lookup& lookup) {
    if (const auto identity = read_identity(datagram)) {
        if (const auto password = lookup(*identity)) {
            const byte_span text = frame_strip(datagram, identity_offset + identity->size());
            rc4_transform(*password, text);
            return text;
        }
        LOG("can not get password!");
    }
    LOG_FAILED();
    return datagram;
}

} // namespace tipring
