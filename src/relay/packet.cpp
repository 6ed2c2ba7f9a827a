#include "relay/packet.h"

#include <bit>

namespace tipring {

relay_packet relay_packet::naming(head_bytes head, const sockaddr_in& endpoint) {
    return {head, std::bit_cast<decltype(address)>(endpoint.sin_addr),
            std::bit_cast<decltype(port)>(endpoint.sin_port)};
}

sockaddr_in relay_packet::endpoint() const {
    return make_sockaddr_in(std::bit_cast<in_addr>(address), port[0] << 8 | port[1]);
}

} // namespace tipring
