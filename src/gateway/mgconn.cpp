#include "gateway/mgconn.h"

#include "runtime/log.h"

#include <charconv>
#include <cstring>
#include <unistd.h>

namespace tipring {
namespace {

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() ? std::optional{value} : std::nullopt;
}

/// Stricter than parse_ipv4: four parts, and all of them decimal.
std::optional<in_addr> parse_dotted(std::string_view text) {
    if (std::count(text.begin(), text.end(), '.') != 3)
        return std::nullopt;
    std::uint32_t address = 0;
    for (int i = 0; i < 4; ++i) {
        const auto part = parse_decimal(next_field(text, '.'));
        if (!part || *part > 255)
            return std::nullopt;
        address = address << 8 | static_cast<std::uint32_t>(*part);
    }
    return in_addr{htonl(address)};
}

socket_address parse_tcp_address(std::string_view text) {
    const auto host = parse_dotted(text_before(text, ':'));
    const auto port = contains(text, ":") ? parse_decimal(text_after(text, ':')) : default_mg_port;
    if (!host || !port || *port < 1 || *port > UINT16_MAX) // a port cut to 16 bits would be one that nobody named
        return {};
    return make_sockaddr_in(*host, static_cast<std::uint16_t>(*port));
}

/// False with errno set, also when the deadline passes.
bool wait_until_ready(int fd, short events, instant deadline) {
    const int reported = wait_for(fd, events, deadline);
    if (reported == 0)
        errno = ETIMEDOUT;
    return reported > 0;
}

bool bind_path(int fd, ztext path) {
    const sockaddr_un address = make_sockaddr_un(path);
    unlink(address.sun_path);
    if (bind(fd, as_sockaddr(address), sizeof address) == 0)
        return true;
    LOG("socket bind error:%s", errno_text());
    return false;
}

bool unix_connect(int fd, const sockaddr_un& address, instant deadline) {
    const auto size = static_cast<socklen_t>(sizeof address.sun_family + std::strlen(address.sun_path));
    while (connect(fd, as_sockaddr(address), size) != 0) {
        if (errno != EAGAIN || monotonic_now() >= deadline)
            return false;
        // The listener's backlog is full, and poll cannot tell when it has room again.
        wait_for(-1, 0, std::min(deadline, monotonic_now() + 10ms));
    }
    return true;
}

bool tcp_connect(int fd, const sockaddr_in& address, instant deadline) {
    if (connect(fd, as_sockaddr(address), sizeof address) == 0)
        return true;
    if (errno != EINPROGRESS || !wait_until_ready(fd, POLLOUT, deadline))
        return false;
    errno = take_socket_error(fd);
    return errno == 0;
}

unique_fd unix_connect_path(const sockaddr_un& address, ztext local_path, instant deadline) {
    unique_fd fd = open_socket(AF_UNIX, SOCK_STREAM);
    if (!fd || (!local_path.empty() && !bind_path(fd.get(), local_path)))
        return {};
    if (unix_connect(fd.get(), address, deadline))
        return fd;
    LOG_RED("Error:%s", errno_text());
    return {};
}

/// The socket does not linger: that would make close() wait for a gateway that has stopped answering.
unique_fd tcp_connect_addr(const sockaddr_in& address, instant deadline) {
    unique_fd fd = open_socket(AF_INET, SOCK_STREAM);
    if (!fd || tcp_connect(fd.get(), address, deadline))
        return fd;
    LOG_RED("Error:%s", errno_text());
    LOG("close %d", fd.get());
    return {};
}

/// Repeats `step` on what is left of the bytes until it has moved them all.
template <class Bytes, class Step>
bool transfer(int fd, Bytes bytes, short ready, instant deadline, Step step) {
    while (!bytes.empty()) {
        const ssize_t moved = retry_on_eintr([&] { return step(bytes); });
        if (moved > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(moved));
        } else if (moved == 0 || errno != EAGAIN || !wait_until_ready(fd, ready, deadline)) {
            LOG_RED("Error:%s", moved == 0 ? "Connection closed" : errno_text());
            return false;
        }
    }
    return true;
}

bool recv_all(int fd, byte_span bytes, instant deadline) {
    return transfer(fd, bytes, POLLIN, deadline,
                    [fd](byte_span rest) { return recv(fd, rest.data(), rest.size(), 0); });
}

} // namespace

socket_address parse_mg_address(std::string_view text) {
    if (text.starts_with("unix:"))
        return make_sockaddr_un(text_after(text, ':'));
    if (text.starts_with("tcp:"))
        return parse_tcp_address(text_after(text, ':'));
    return contains(text, "/") ? make_sockaddr_un(text) : parse_tcp_address(text);
}

unique_fd mgcli_connect(std::string_view address, ztext local_path, instant deadline) {
    const socket_address parsed = parse_mg_address(address);
    if (const auto* path = std::get_if<sockaddr_un>(&parsed))
        return unix_connect_path(*path, local_path, deadline);
    if (const auto* endpoint = std::get_if<sockaddr_in>(&parsed))
        return tcp_connect_addr(*endpoint, deadline);
    errno = EINVAL;
    return {};
}

byte_buffer mg_frame(byte_view payload) {
    byte_buffer frame{static_cast<std::uint8_t>(payload.size()), static_cast<std::uint8_t>(payload.size() >> 8)};
    std::copy(payload.begin(), payload.end(), std::back_inserter(frame));
    return frame;
}

bool mgcli_send_packet(int fd, byte_view payload, instant deadline) {
    const byte_buffer frame = mg_frame(payload);
    return transfer(fd, byte_view{frame}, POLLOUT, deadline,
                    [fd](byte_view rest) { return send(fd, rest.data(), rest.size(), MSG_NOSIGNAL); });
}

std::optional<byte_buffer> mgcli_recv_packet(int fd, std::size_t limit, instant deadline) {
    std::array<std::uint8_t, 2> length;
    if (!recv_all(fd, length, deadline))
        return std::nullopt;
    byte_buffer payload(static_cast<std::size_t>(length[0] | length[1] << 8));
    if (!recv_all(fd, payload, deadline))
        return std::nullopt;
    payload.resize(std::min(payload.size(), limit));
    return payload;
}

} // namespace tipring
