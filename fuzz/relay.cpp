// A digit whose bits choose the client's options; what a relay server sends on the control connection; and then the
// datagrams that it sends. Its UDP endpoint is 127.0.0.2:700.
#include "relay/relay.h"

#include "fuzz/rig/target.h"
#include "rig/virtual_time.h"
#include "standin/listener.h"

namespace tipring::test {
namespace {

const sockaddr_in server_address = *parse_sockaddr_in("127.0.0.2:1080");

relay_options take_options(std::string_view& input) {
    // The digit 5 has bits 0 and 2 set, so the first and the third flag are on and the second is
    // off.
    const unsigned bits = take_choice(input, 8);
    return {server_address, "user", "secret", (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
}

/// Closing it resets it, so that no port is left waiting.
unique_fd accept_control(int listener, std::string_view replies) {
    unique_fd control{accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)};
    // l_linger stays zero, and it is this that turns the close into a reset.
    const linger reset{.l_onoff = 1};
    setsockopt(control.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    // The replies go out all at once, before any request is read. The client finds them in the
    // stream when it comes to read.
    send_datagram(control.get(), as_bytes(replies), {});
    return control;
}

// Sends one datagram to the client from the relay's UDP endpoint and, if the client accepts it,
// has the payload sent back to the source it named. The client was bound to port 0, so its real
// port has to be asked of the socket.
void pass_datagram(relay& client, int server, std::string_view datagram) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(relay_socket_no(client), as_sockaddr(address), &size);
    send_datagram(server, as_bytes(datagram), make_sockaddr_in({htonl(INADDR_LOOPBACK)}, port_of(address)));

    byte_buffer room(64);
    if (const auto received = relay_recvfrom(client, room)) {
        // The payload must be at least 10 bytes shorter than the datagram: of 30 bytes sent, no
        // more than 20 may come out.
        check(received->payload.size() + 10 <= datagram.size(), "more payload than was sent");
        relay_sendto(client, received->payload, received->source);
    }
    relay_keepalive(client);
}

} // namespace

// The two listeners serve all inputs, while the client and its control connection are new for
// each. The options are taken first, then the replies, and the datagrams last, so these steps
// cannot change places.
void fuzz_one(std::string_view input) {
    static const unique_fd listener = standin::open_listener(server_address, SOCK_STREAM);
    static const unique_fd udp = standin::open_listener(*parse_sockaddr_in("127.0.0.2:700"), SOCK_DGRAM);
    const auto client = relay_socket(relay_type::datagram);
    check(listener && udp && client && relay_setopt(*client, take_options(input)), "no relay");

    // Declared before the pump, whose function refers to it, so that it is destroyed after the
    // pump.
    unique_fd control;
    const pump server{[&, replies = take_piece(input, piece_separator)] {
        if (!control)
            control = accept_control(listener.get(), replies);
    }};
    if (relay_bind(*client, make_sockaddr_in({}, 0)))
        while (!input.empty())
            pass_datagram(*client, udp.get(), take_piece(input, piece_separator));
}

} // namespace tipring::test
