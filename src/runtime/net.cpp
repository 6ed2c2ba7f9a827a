#include "runtime/net.h"

#include "runtime/log.h"

#include <arpa/inet.h>
#include <charconv>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tipring {

std::array<std::uint8_t, 65535> gs_buffer;

unique_fd::~unique_fd() {
    if (fd_ >= 0)
        close(fd_);
}

void open_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) // the lowest free number is this one
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd && open("/", O_RDONLY | O_DIRECTORY) != fd)
            return;
}

unique_fd open_socket(int family, int type) {
    unique_fd fd{socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (!fd)
        LOG("socket create error:%s", errno_text());
    return fd;
}

int wait_for(int fd, short events, instant deadline) {
    log_flush();
    pollfd slot{fd, events, 0};
    const int ready = retry_on_eintr([&] { return poll(&slot, 1, poll_timeout(time_until(deadline))); });
    return ready > 0 ? slot.revents : ready;
}

int take_socket_error(int fd) {
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? error : errno;
}

host_port split_host_port(std::string_view text, int default_port) {
    const int port = contains(text, ":") ? to_int(text_after(text, ':')) : default_port;
    return {std::string{text_before(text, ':')}, port == 0 || is_port_number(port) ? port : default_port};
}

std::optional<in_addr> parse_ipv4(ztext text) {
    in_addr address{};
    return inet_aton(text.c_str(), &address) ? std::optional{address} : std::nullopt;
}

bool is_one_host(in_addr address) { return address.s_addr != INADDR_ANY && !IN_MULTICAST(ntohl(address.s_addr)); }

std::optional<sockaddr_in> parse_sockaddr_in(std::string_view text) {
    const auto [host, port] = split_host_port(text, default_sip_port);
    const auto address = parse_ipv4(host);
    return address ? std::optional{make_sockaddr_in(*address, port)} : std::nullopt;
}

sockaddr_in make_sockaddr_in(in_addr address, int port) {
    return {.sin_family = AF_INET, .sin_port = htons(static_cast<std::uint16_t>(port)), .sin_addr = address};
}

sockaddr_un make_sockaddr_un(std::string_view path) {
    sockaddr_un address{.sun_family = AF_UNIX};
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

int port_of(const sockaddr_in& address) { return ntohs(address.sin_port); }

bool same_endpoint(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

std::string to_text(in_addr address) { return inet_ntoa(address); }

std::string to_text(const sockaddr_in& address) {
    char text[sizeof "255.255.255.255:65535"];
    char* end = text;
    const std::uint32_t host = ntohl(address.sin_addr.s_addr);
    for (const int shift : {24, 16, 8, 0}) {
        end = std::to_chars(end, std::end(text), (host >> shift) & 0xFF).ptr;
        *end++ = shift > 0 ? '.' : ':';
    }
    end = std::to_chars(end, std::end(text), port_of(address)).ptr;
    return {text, end};
}

} // namespace tipring
