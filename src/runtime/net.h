// Descriptors and socket addresses.
#pragma once

#include "runtime/clock.h"
#include "runtime/text.h"

#include <array>
#include <cerrno>
#include <netinet/in.h>
#include <optional>
#include <sys/un.h>
#include <utility>

namespace tipring {

constexpr int default_sip_port = 5060;

/// Holds the datagram that was received last, until the next one is. Its size leaves room for a NUL after any.
extern std::array<std::uint8_t, 65535> gs_buffer;

class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    unique_fd(unique_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    unique_fd& operator=(unique_fd other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~unique_fd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

/// Repeats a system call while a signal interrupts it.
template <class Call>
auto retry_on_eintr(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR)
        result = call();
    return result;
}

/// Opens the null device on each standard descriptor that is closed. Otherwise the first sockets would take their
/// numbers, and the log's lines would go to a handset or a gateway. Where there is no null device, as in a bare chroot,
/// the root directory takes its place, which can be neither read nor written.
void open_standard_descriptors();

/// A new non-blocking socket. Logs why there is none.
unique_fd open_socket(int family, int type);

/// Flushes the log and waits until `fd` reports one of the poll `events`, an error or a hang-up. Gives what was
/// reported, 0 when the deadline passed first, or -1.
int wait_for(int fd, short events, instant deadline);

/// Takes the pending error off a socket; 0 when it has none.
int take_socket_error(int fd);

struct host_port {
    std::string host; // a dotted address or a name
    int port;
};

/// What a socket address can hold, 0 aside. A number beyond it, cut to 16 bits, would name another port.
constexpr bool is_port_number(int port) { return port >= 1 && port <= 65535; }

/// Splits "host" or "host:port". A port that is no port number counts as none; an empty one is 0.
host_port split_host_port(std::string_view text, int default_port);

std::optional<in_addr> parse_ipv4(ztext text);

/// Whether what is sent to the address reaches one other host: not a multicast group, which may hold any number of
/// them, nor 0.0.0.0, from which it comes back to this one.
bool is_one_host(in_addr address);

/// Reads "a.b.c.d" (port 5060) or "a.b.c.d:port".
std::optional<sockaddr_in> parse_sockaddr_in(std::string_view text);

sockaddr_in make_sockaddr_in(in_addr address, int port);

/// The path is cut to the 107 characters that fit.
sockaddr_un make_sockaddr_un(std::string_view path);

template <class Address>
auto* as_sockaddr(Address& address) {
    return reinterpret_cast<std::conditional_t<std::is_const_v<Address>, const sockaddr, sockaddr>*>(&address);
}

int port_of(const sockaddr_in& address);
bool same_endpoint(const sockaddr_in& a, const sockaddr_in& b);

/// "a.b.c.d"
std::string to_text(in_addr address);

/// "a.b.c.d:port"
std::string to_text(const sockaddr_in& address);

} // namespace tipring
