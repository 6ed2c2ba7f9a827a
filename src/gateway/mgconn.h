// A stream connection to the media gateway: how its address is written, how it is made, and how messages are framed on
// it. Nothing here waits beyond its deadline or raises SIGPIPE, and closing a connection never waits.
#pragma once

#include "runtime/ksock.h"
#include "runtime/net.h"

namespace tipring {

constexpr int default_mg_port = 6221;

/// The time that the gateway has to accept a connection, or to take a request and answer it.
constexpr seconds mg_time_limit = 2s;

/// Reads "unix:path", a path with a '/' in it, or "a.b.c.d" with an optional "tcp:" before and ":port" after it.
/// Anything else gives no address.
socket_address parse_mg_address(std::string_view text);

/// A connected, non-blocking socket. A unix socket is first bound to `local_path`, if one is given, in place of any
/// file there. When there is none, errno says why.
unique_fd mgcli_connect(std::string_view address, ztext local_path = {},
                        instant deadline = monotonic_now() + mg_time_limit);

/// The payload after its 16-bit length.
byte_buffer mg_frame(byte_view payload);

/// When one of these two fails, part of a message may have passed, and the connection is of no further use.
bool mgcli_send_packet(int fd, byte_view payload, instant deadline);

/// Takes a whole message off the connection and gives no more than the first `limit` bytes of its payload.
std::optional<byte_buffer> mgcli_recv_packet(int fd, std::size_t limit, instant deadline);

} // namespace tipring
