#include "link/mgtrans.h"

#include "agent/offer_answer.h"
#include "model/lifetime.h"
#include "runtime/log.h"

#include <unistd.h>

namespace tipring {
namespace {

constexpr ztext monitor_path = "/tmp/.mg_cli0";
constexpr seconds retry_interval = 1s;

void line_connect_mg_timer(line& line);

void line_connect_mg(line& line) { ktimer_rearm(line, retry_interval, line_connect_mg_timer); }

void mg_trans_send(ksock&) {}

/// The calls go on without media: their session ids would name other calls' sessions on the next client.
void release_client(line& line) {
    for (call& call : line.calls)
        call_close_media(call);
    line.gateway.client.reset();
}

/// The old client goes at once: a call in the second before the new one comes would open its session on the gateway
/// that is back, and lose it again to that client's arrival, which leaves it connected without sound.
void restart_gateway_link(ksock& sock) {
    LOG_RED("restart mg....");
    line& line = line_of(sock);
    ksock_unregister(app_of(line).sockets, sock.fd);
    line.gateway.monitor = {};
    release_client(line);
    line_connect_mg(line);
}

void mg_trans_recv(ksock& sock) {
    LOG_CHECKPOINT();
    const ssize_t length = retry_on_eintr([&] { return read(sock.fd, gs_buffer.data(), gs_buffer.size()); });
    if (length == 0 || (length < 0 && errno != EAGAIN))
        restart_gateway_link(sock);
}

void mg_trans_error(ksock& sock) {
    LOG_CHECKPOINT();
    restart_gateway_link(sock);
}

unique_fd create_mg_socket(const std::string& address) {
    unique_fd monitor = mgcli_connect(address, monitor_path);
    if (!monitor)
        LOG("connect error:%s", errno_text());
    return monitor;
}

bool open_gateway_link(line& line) {
    gateway_link& gateway = line.gateway;
    unique_fd monitor = create_mg_socket(gateway.address);
    if (!monitor) {
        LOG("mg connect error!");
        return false;
    }
    release_client(line);
    gateway.client = create_mgcli(gateway.address);
    if (!gateway.client) {
        LOG("mg client create error!");
        return false;
    }
    line_media_init(line);
    gateway.monitor = std::move(monitor);
    ksock_register(app_of(line).sockets, gateway.monitor.get(), {mg_trans_send, mg_trans_recv, mg_trans_error}, line);
    return true;
}

int count_lines(const phone& phone) {
    int count = 0;
    for (const group& group : phone.groups)
        count += group.lines.count();
    return count;
}

/// The loop stands still while an attempt waits for a gateway that hangs. The next one therefore leaves time for every
/// other line to wait as long, and as much again for SIP; otherwise two such lines would take all of it in turns.
void line_connect_mg_timer(line& line) {
    const instant began = monotonic_now();
    if (open_gateway_link(line))
        return;
    const seconds waited = std::chrono::floor<seconds>(monotonic_now() - began);
    ktimer_rearm(line, retry_interval + 2 * (count_lines(phone_of(line)) - 1) * waited, line_connect_mg_timer);
}

} // namespace

void group_connect_mg(group& group) {
    LOG_CHECKPOINT();
    for (line& line : group.lines)
        line_connect_mg(line);
}

} // namespace tipring
