// Connecting and exact transfers on a non-blocking stream socket. Each gives 0 or an error number, and waits for at
// most `limit`, or without end when that is below a second.
#pragma once

#include "runtime/net.h"

namespace tipring {

int timed_connect(int fd, const sockaddr_in& server, seconds limit);

/// EPIPE when the peer closes the connection first.
int recvn(int fd, byte_span buffer, seconds limit);
int sendn(int fd, byte_view data, seconds limit);

} // namespace tipring
