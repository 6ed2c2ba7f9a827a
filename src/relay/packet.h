// The ten bytes that a command, its reply, a datagram's header and a keep-alive all consist of.
#pragma once

#include "runtime/net.h"

namespace tipring {

struct relay_packet {
    using head_bytes = std::array<std::uint8_t, 4>;

    head_bytes head{};
    std::array<std::uint8_t, 4> address{};
    std::array<std::uint8_t, 2> port{};

    static relay_packet naming(head_bytes head, const sockaddr_in& endpoint);
    sockaddr_in endpoint() const;

    byte_span bytes() { return {reinterpret_cast<std::uint8_t*>(this), sizeof *this}; }
    byte_view bytes() const { return {reinterpret_cast<const std::uint8_t*>(this), sizeof *this}; }
};
static_assert(sizeof(relay_packet) == 10);

} // namespace tipring
