// The socket on which a stand-in is reached.
#pragma once

#include "runtime/ksock.h"

namespace tipring::standin {

/// A non-blocking socket of the type, bound to the address and, if it is a stream, listening. A socket file that nobody
/// serves is replaced; a live one, or a file of another kind, is left alone. When there is none, errno says why.
unique_fd open_listener(const socket_address& address, int type);

/// Closes the socket, if it is open, and removes its file, if it has one.
void close_listener(unique_fd& listener);

} // namespace tipring::standin
