#include "relay/transfer.h"

#include "relay/failure.h"

#include <cstring>
#include <poll.h>

namespace tipring {
namespace {

instant deadline_after(seconds limit) { return limit < 1s ? instant::max() : monotonic_now() + limit; }

int await(int fd, short events, instant deadline) {
    do {
        const int reported = wait_for(fd, events, deadline);
        if (reported > 0)
            return 0;
        if (reported < 0) {
            RELAY_TRACE_ERRNO();
            return errno;
        }
    } while (monotonic_now() < deadline);
    return ETIMEDOUT;
}

template <class Bytes, class Move>
int transfer(int fd, short events, Bytes rest, seconds limit, Move move) {
    const instant deadline = deadline_after(limit);
    while (!rest.empty()) {
        if (const int error = await(fd, events, deadline))
            return error;
        const ssize_t moved = move(rest);
        if (moved > 0)
            rest = rest.subspan(static_cast<std::size_t>(moved));
        else if (moved == 0)
            return EPIPE;
        else if (errno != EAGAIN && errno != EINTR)
            return errno;
    }
    return 0;
}

} // namespace

int timed_connect(int fd, const sockaddr_in& server, seconds limit) {
    log_stderr("%s:%d\n", to_text(server.sin_addr).c_str(), port_of(server));
    if (connect(fd, as_sockaddr(server), sizeof server) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    if (const int error = await(fd, POLLOUT, deadline_after(limit))) {
        RELAY_TRACE("FAILED");
        return error;
    }
    const int error = take_socket_error(fd);
    if (error)
        log_stderr("socket error %s\n", std::strerror(error));
    return error;
}

int recvn(int fd, byte_span buffer, seconds limit) {
    return transfer(fd, POLLIN, buffer, limit, [fd](byte_span rest) { return recv(fd, rest.data(), rest.size(), 0); });
}

int sendn(int fd, byte_view data, seconds limit) {
    return transfer(fd, POLLOUT, data, limit,
                    [fd](byte_view rest) { return send(fd, rest.data(), rest.size(), MSG_NOSIGNAL); });
}

} // namespace tipring
