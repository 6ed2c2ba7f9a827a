#include "link/mgtrans.h"

#include "agent/offer_answer.h"
#include "model/lifetime.h"
#include "runtime/log.h"

#include <unistd.h>

namespace tipring {
namespace {

constexpr ztext monitor_path = "/tmp/.mg_cli0";

void line_connect_mg_timer(line& line);

/// Counted from the end of an attempt, which a gateway that hangs can make long.
void line_connect_mg(line& line) { ktimer_rearm(line, 1s, line_connect_mg_timer); }

void mg_trans_send(ksock&) {}

void mg_trans_error(ksock& sock) {
    LOG_RED("restart mg....");
    line& line = line_of(sock);
    ksock_unregister(app_of(line).sockets, sock.fd);
    line.gateway.monitor = {};
    line_connect_mg(line);
}

void mg_trans_recv(ksock& sock) {
    LOG_CHECKPOINT();
    const ssize_t length = retry_on_eintr([&] { return read(sock.fd, gs_buffer.data(), gs_buffer.size()); });
    if (length == 0 || (length < 0 && errno != EAGAIN))
        mg_trans_error(sock);
}

/// The calls go on without media: their session ids would name other calls' sessions on the next client.
void release_client(line& line) {
    for (call& call : line.calls)
        call_close_media(call);
    line.gateway.client.reset();
}

void line_connect_mg_timer(line& line) {
    gateway_link& gateway = line.gateway;
    unique_fd monitor = mgcli_connect(gateway.address, monitor_path);
    if (!monitor) {
        LOG("mg connect error!");
        return line_connect_mg(line);
    }
    release_client(line);
    gateway.client = create_mgcli(gateway.address);
    if (!gateway.client) {
        LOG("mg client create error!");
        return line_connect_mg(line);
    }
    line_media_init(line);
    gateway.monitor = std::move(monitor);
    ksock_register(app_of(line).sockets, gateway.monitor.get(), {mg_trans_send, mg_trans_recv, mg_trans_error}, line);
}

} // namespace

void group_connect_mg(group& group) {
    LOG_CHECKPOINT();
    for (line& line : group.lines)
        line_connect_mg(line);
}

} // namespace tipring
