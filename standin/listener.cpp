#include "standin/listener.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tipring::standin {
namespace {

bool is_abandoned(const sockaddr_un& address) {
    struct stat file;
    if (stat(address.sun_path, &file) != 0 || !S_ISSOCK(file.st_mode))
        return false;
    // A datagram probe leaves no connection behind; a live stream socket turns it away with another error.
    const unique_fd probe = open_socket(AF_UNIX, SOCK_DGRAM);
    return connect(probe.get(), as_sockaddr(address), sizeof address) != 0 && errno == ECONNREFUSED;
}

unique_fd bind_path(const sockaddr_un& address, int type) {
    if (is_abandoned(address))
        unlink(address.sun_path);
    unique_fd fd = open_socket(AF_UNIX, type);
    return bind(fd.get(), as_sockaddr(address), sizeof address) == 0 ? std::move(fd) : unique_fd{};
}

unique_fd bind_port(const sockaddr_in& address, int type) {
    unique_fd fd = open_socket(AF_INET, type);
    const int reuse = type == SOCK_STREAM; // for UDP it would let two sockets share the port
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    return bind(fd.get(), as_sockaddr(address), sizeof address) == 0 ? std::move(fd) : unique_fd{};
}

} // namespace

unique_fd open_listener(const socket_address& address, int type) {
    unique_fd fd;
    if (const auto* path = std::get_if<sockaddr_un>(&address))
        fd = bind_path(*path, type);
    else if (const auto* port = std::get_if<sockaddr_in>(&address))
        fd = bind_port(*port, type);
    else
        errno = EINVAL;
    if (fd && type == SOCK_STREAM && listen(fd.get(), SOMAXCONN) != 0)
        return {};
    return fd;
}

void close_listener(unique_fd& listener) {
    sockaddr_un address{};
    socklen_t size = sizeof address;
    if (listener && getsockname(listener.get(), as_sockaddr(address), &size) == 0 && address.sun_family == AF_UNIX)
        unlink(address.sun_path);
    listener = {};
}

} // namespace tipring::standin
