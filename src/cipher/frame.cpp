#include "cipher/frame.h"

#include <algorithm>
#include <cerrno>

namespace tipring {
namespace {

/// The most that UDP carries over IPv4. It fits every frame's length field.
constexpr std::size_t longest_frame = 65507;

} // namespace

bool frame_prepend(byte_buffer& datagram, byte_view header) {
    if (header.size() + datagram.size() > longest_frame) {
        errno = EMSGSIZE;
        return false;
    }
    datagram.insert(datagram.begin(), header.begin(), header.end());
    return true;
}

byte_span frame_strip(byte_span frame, std::size_t header_size) {
    std::fill(std::shift_left(frame.begin(), frame.end(), std::ssize(frame.first(header_size))), frame.end(), 0);
    return frame.first(frame.size() - header_size);
}

} // namespace tipring
