// The client of a relay server, for networks that block or mangle SIP. It speaks SOCKS version 5 (RFC 1928, RFC 1929)
// with a few private extensions; once bound, a handle is used like a non-blocking socket.
#pragma once

#include "relay/packet.h"

#include <memory>

namespace tipring {

enum class relay_type { stream = 1, datagram = 2 };
enum class relay_state { created = 0, bound = 4 };
enum class relay_command : std::uint8_t { connect = 1, bind = 2, udp_associate = 3, udp_associate_channel = 4 };

struct relay_options {
    sockaddr_in server{.sin_family = AF_INET};
    std::optional<std::string> user, password;
    bool encrypt = false;          // offer method 0xC5, whose session key masks the payload
    bool udp_ext1 = false;         // ask for a channel id, which then heads our datagrams
    bool bind_ext1 = false;        // the server tells the public port, and the system picks the local one
    seconds connect_timeout = 20s; // for each step of the control exchange; 0: none
};

/// The fields are this folder's own. Destroying a handle closes its sockets.
struct relay {
    relay_type type;
    unique_fd socket;
    unique_fd control; // a datagram handle's TCP connection; the association lasts as long as it does
    relay_options options;
    relay_state state = relay_state::created;
    bool listening = false;
    sockaddr_in bound_address{};              // the public side
    sockaddr_in udp_endpoint{};               // the server's end of the datagram path
    std::array<std::uint8_t, 4> channel_id{}; // all zero: none
    std::uint32_t session_key = 0;
    int miss_count = 0;                  // keep-alives sent since the last answer
    relay_packet control_packet{};       // the control connection's next packet, as far as it has come
    std::size_t control_packet_size = 0; // the bytes of it that have come
    int last_error = 0;
};

struct relay_datagram {
    byte_span payload; // at the front of the buffer that it was received into
    sockaddr_in source;
};

/// Null when the system has no socket to give.
std::unique_ptr<relay> relay_socket(relay_type type);

bool relay_setopt(relay& handle, relay_options options);

/// Why the last operation failed: a system error, the server's reply code, or
///   EINVAL     a bad argument            ENOTTY  the wrong state for the operation
///   EACCES     authentication refused    EPIPE   the server closed the connection
///   ETIMEDOUT  no answer in time         EDOM    a malformed datagram
///   EAGAIN     nothing for the caller: no datagram, a keep-alive, or a datagram that is not from the relay
inline int relay_get_last_error(const relay& handle) { return handle.last_error; }

/// The descriptor to poll.
inline int relay_socket_no(const relay& handle) { return handle.socket.get(); }

/// Asks the server for a public endpoint, and blocks until it has answered. The address is 0.0.0.0 or the server's.
/// A handle gets one attempt.
bool relay_bind(relay& handle, sockaddr_in address);

/// The control exchange behind relay_bind and relay_connect.
bool relay_do_cmd(relay& handle, relay_command command, sockaddr_in address);

/// The public address of a bound handle.
std::optional<sockaddr_in> relay_getsockname(relay& handle);

bool relay_sendto(relay& handle, byte_view payload, const sockaddr_in& destination);
std::optional<relay_datagram> relay_recvfrom(relay& handle, byte_span buffer);

/// False when the relay is lost: a send failed, it closed the connection, or six keep-alives went unanswered.
bool relay_keepalive(relay& handle);
bool relay_keepalive_ack(relay& handle);

// Stream handles

bool relay_connect(relay& handle, const sockaddr_in& destination);
bool relay_listen(relay& handle);

/// The number of bytes that the socket took.
std::optional<std::size_t> relay_send(relay& handle, byte_view data);

/// What arrived, at the front of `buffer`; empty at the end of a stream. Serves a datagram handle too.
std::optional<byte_span> relay_recv(relay& handle, byte_span buffer);

inline int relay_get_sock(const relay& handle) { return relay_socket_no(handle); }
inline void relay_set_sock(relay& handle, unique_fd socket) { handle.socket = std::move(socket); }
inline relay_state relay_get_state(const relay& handle) { return handle.state; }

/// Closes the sockets and keeps the handle.
void _relay_close(relay& handle);

} // namespace tipring
