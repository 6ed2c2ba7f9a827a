#include "link/uitrans.h"

#include "link/commands.h"
#include "model/app.h"
#include "runtime/log.h"

#include <unistd.h>

namespace tipring {
namespace {

// An unconnected socket always polls as writable, so a peer whose queue is full is tried again by a timer.
constexpr milliseconds first_retry = 5ms;
constexpr milliseconds longest_retry = 1s;

void resume_sending_timer(line& line) { ksock_find(app_of(line).sockets, line.ui.socket.get())->send_paused = false; }

void log_text(const line& line, const char* text) {
    if (gi_old_ui == UI_CCP)
        LOG("send msg to ui socket=%d addr:%s\n%s", line.ui.socket.get(), line.ui.address->c_str(), text);
    else
        LOG("send msg:%s to ui socket=%d addr:%s", text, line.ui.socket.get(), line.ui.address->c_str());
}

/// A connected UDP socket fails a send with the refusal that an earlier datagram met while the peer's port was closed,
/// and does not send this one. The peer may be back by now.
bool send_text(const ksock& sock, const send_buf& text) {
    if (send_datagram(sock.fd, text.data, text.destination) >= 0)
        return true;
    if (errno != ECONNREFUSED || !std::holds_alternative<std::monostate>(text.destination))
        return false;
    LOG("an earlier text was refused:%s", errno_text());
    return send_datagram(sock.fd, text.data, text.destination) >= 0;
}

void ui_trans_send(ksock& sock) {
    line& line = line_of(sock);
    const send_buf* text = sock.send_queue.first();
    if (!text)
        return;
    const bool sent = send_text(sock, *text);
    if (!sent && errno == EAGAIN) {
        sock.send_paused = true;
        line.ui.retry_delay = std::clamp(2 * line.ui.retry_delay, first_retry, longest_retry);
        return ktimer_rearm(line, line.ui.retry_delay, resume_sending_timer);
    }
    log_text(line, as_text(text->data).data());
    if (!sent)
        LOG("send error:%s", errno_text());
    line.ui.retry_delay = 0ms;
    sock.send_queue.pop();
}

/// None when nothing could be read.
std::optional<std::string_view> read_input(int fd) {
    const ssize_t length = read(fd, gs_buffer.data(), gs_buffer.size() - 1);
    return length < 0 ? std::nullopt : std::optional{as_text({gs_buffer.data(), static_cast<size_t>(length)})};
}

void ui_trans_recv(ksock& sock) {
    line& line = line_of(sock);
    const auto text = read_input(sock.fd);
    if (!text)
        return;
    LOG("receive %d bytes from UI socket=%d addr=%s: %.*s", static_cast<int>(text->size()), sock.fd,
        line.ui.address->c_str(), static_cast<int>(text->size()), text->data());
    line_ui_input(line, *text);
}

/// A UDP peer that is not there leaves an error on the socket, which poll would report for ever.
void ui_trans_error(ksock& sock) { take_socket_error(sock.fd); }

/// Reads once. Each line is a command, and the end of input ends the link. What a command leaves for after its
/// transition (fresh dial tone, a second flash) happens before the next line, as it does between two datagrams.
void console_recv(ksock& sock) {
    line& line = line_of(sock);
    const auto input = read_input(sock.fd);
    if (!input && (errno == EINTR || errno == EAGAIN))
        return;
    std::string& typed = line.ui.console_input;
    for (const char c : input.value_or("")) {
        typed += c;
        if (c != '\n' && typed.size() < gs_buffer.size() - 1)
            continue;
        line_ui_input(line, std::exchange(typed, {}));
        ktimer_run(app_of(line).timers);
    }
    if (input && !input->empty())
        return;
    ksock_unregister(app_of(line).sockets, sock.fd);
    line_ui_input(line, std::exchange(typed, {}));
}

/// After a hang-up the readable callback still has the last lines to read, and then finds the end.
void console_error(ksock& sock) {
    if (!(sock.reported & POLLIN))
        console_recv(sock);
}

unique_fd connect_udp(const sockaddr_in& peer) {
    unique_fd socket = open_socket(AF_INET, SOCK_DGRAM);
    if (!socket || connect(socket.get(), as_sockaddr(peer), sizeof peer) == 0)
        return socket;
    LOG("connect error:%s", errno_text());
    return {};
}

unique_fd bind_unix(const std::string& path) {
    unique_fd socket = open_socket(AF_UNIX, SOCK_DGRAM);
    if (!socket)
        return {};
    const sockaddr_un local = make_sockaddr_un(path);
    unlink(local.sun_path);
    LOG("create socket %d with %s", socket.get(), path.c_str());
    if (bind(socket.get(), as_sockaddr(local), sizeof local) == 0)
        return socket;
    LOG("socket bind error:%s", errno_text());
    return {};
}

/// A longer path, cut to fit a socket address, would name another file, which binding removes first.
bool fits_socket_address(std::string_view path) { return path.size() < sizeof sockaddr_un{}.sun_path; }

bool create_ui_socket(ui_link& link) {
    if (const auto peer = parse_sockaddr_in(*link.address)) {
        link.socket = connect_udp(*peer);
    } else if (!fits_socket_address(link.local_path) || !fits_socket_address(*link.address)) {
        LOG("socket path too long");
    } else {
        link.socket = bind_unix(link.local_path);
        link.destination = make_sockaddr_un(*link.address);
    }
    return static_cast<bool>(link.socket);
}

/// Unlike every later text it has no NUL.
void greet(const ui_link& link) {
    if (gi_old_ui != UI_OLD)
        send_datagram(link.socket.get(),
                      as_bytes(gi_old_ui == UI_CCP ? "STATE CCP/1.0\nphone-state: START-IN-PROGRESS\n" : "RSIP"),
                      link.destination);
}

/// A line that cannot have its socket stays without a user interface; the others of its group are not held up.
void line_connect_ui(line& line) {
    LOG_CHECKPOINT();
    ksock_registry& sockets = app_of(line).sockets;
    if (!line.ui.address) {
        ksock_register(sockets, STDIN_FILENO, {ui_trans_send, console_recv, console_error}, line);
        return;
    }
    if (!create_ui_socket(line.ui)) {
        LOG("socket create error!");
        return;
    }
    greet(line.ui);
    ksock_register(sockets, line.ui.socket.get(), {ui_trans_send, ui_trans_recv, ui_trans_error}, line);
}

} // namespace

void group_connect_ui(group& group) {
    LOG_CHECKPOINT();
    for (line& line : group.lines)
        line_connect_ui(line);
}

} // namespace tipring
