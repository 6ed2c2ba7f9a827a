#include "runtime/ksock.h"

#include "runtime/log.h"

namespace tipring {
namespace {

bool ksock_cmp(const ksock& a, const ksock& b) { return a.fd < b.fd; }

/// While there is something to send the poll seldom has to wait, and the log's lines go on collecting until it does.
int poll_slots(std::vector<pollfd>& slots, milliseconds timeout) {
    const auto poll_for = [&](milliseconds wait) {
        return retry_on_eintr([&] { return poll(slots.data(), slots.size(), poll_timeout(wait)); });
    };
    if (std::ranges::any_of(slots, [](const pollfd& slot) { return slot.events & POLLOUT; }))
        if (const int ready = poll_for(0ms))
            return ready;
    log_flush();
    return poll_for(timeout);
}

bool poll_sockets(ksock_registry& registry, milliseconds timeout) {
    std::vector<pollfd>& slots = registry.poll_slots;
    slots.clear();
    for (const ksock& sock : registry.sockets) {
        const bool sending = !sock.send_queue.empty() && !sock.send_paused;
        slots.push_back({sock.fd, static_cast<short>(sending ? POLLIN | POLLOUT : POLLIN), 0});
    }
    if (poll_slots(slots, timeout) < 0)
        return false;
    auto slot = slots.begin();
    for (ksock& sock : registry.sockets)
        sock.reported = (slot++)->revents;
    return true;
}

void dispatch(ksock& sock, short events, void (*callback)(ksock&)) {
    if (sock.fd >= 0 && (sock.reported & events))
        callback(sock);
}

} // namespace

void ksock_register(ksock_registry& registry, int fd, ksock::callbacks handlers, obj_header& owner) {
    registry.sockets.insert(obj_create<ksock>(fd, handlers, owner), ksock_cmp);
}

void ksock_unregister(ksock_registry& registry, int fd) {
    if (ksock* sock = ksock_find(registry, fd))
        sock->fd = -1;
}

ksock* ksock_find(const ksock_registry& registry, int fd) {
    return fd < 0 ? nullptr : registry.sockets.search([fd](const ksock& sock) { return sock.fd == fd; });
}

namespace {

bool queue_datagram(ksock& sock, byte_view data, const socket_address& destination) {
    if (sock.send_queue.count() >= ksock::queue_limit) {
        LOG("send queue of sock %d is full, datagram dropped", sock.fd);
        return false;
    }
    sock.send_queue.push_back({{data.begin(), data.end()}, destination});
    return true;
}

} // namespace

bool ksock_sendto(ksock_registry& registry, int fd, byte_view data, const socket_address& destination) {
    ksock* sock = ksock_find(registry, fd);
    if (!sock) {
        LOG("not found!");
        return false;
    }
    return queue_datagram(*sock, data, destination);
}

bool ksock_send(ksock_registry& registry, int fd, byte_view data) {
    ksock* sock = ksock_find(registry, fd);
    if (!sock) {
        LOG("sock %d not found!", fd);
        return false;
    }
    return queue_datagram(*sock, data, {});
}

ssize_t send_datagram(int fd, byte_view data, const socket_address& destination) {
    const auto send_to = [&](const sockaddr* address, socklen_t size) {
        return retry_on_eintr([&] { return sendto(fd, data.data(), data.size(), MSG_NOSIGNAL, address, size); });
    };
    if (const auto* address = std::get_if<sockaddr_in>(&destination))
        return send_to(as_sockaddr(*address), sizeof *address);
    if (const auto* address = std::get_if<sockaddr_un>(&destination))
        return send_to(as_sockaddr(*address), sizeof *address);
    return send_to(nullptr, 0);
}

bool ksock_run(ksock_registry& registry, milliseconds timeout) {
    if (!poll_sockets(registry, timeout))
        return false;
    for (ksock& sock : registry.sockets) {
        dispatch(sock, POLLIN, sock.on.on_readable);
        dispatch(sock, POLLOUT, sock.on.on_writable);
        dispatch(sock, POLLERR | POLLHUP | POLLNVAL, sock.on.on_error);
    }
    registry.sockets.remove_all([](const ksock& sock) { return sock.fd < 0; });
    return true;
}

} // namespace tipring
