#include "transport/transport.h"

#include "agent/call_ops.h"
#include "agent/resend.h"
#include "callback/reinvite_in.h"
#include "runtime/log.h"
#include "sip/message.h"
#include "sip/wire.h"
#include "transport/nat.h"
#include "transport/payload.h"
#include "transport/spam.h"

namespace tipring {
namespace {

// These two set errno when they fail.

/// The relay masks the payload in its own way, so no cipher runs on what goes through it.
bool write_datagram(phone& phone, send_buf& datagram) {
    if (!phone.tunnel)
        return payload_encrypt(phone, datagram.data) &&
               send_datagram(phone.socket, datagram.data, datagram.destination) >= 0;
    if (relay_sendto(*phone.tunnel, datagram.data, std::get<sockaddr_in>(datagram.destination)))
        return true;
    errno = relay_get_last_error(*phone.tunnel);
    return false;
}

std::optional<relay_datagram> read_datagram(phone& phone) {
    const byte_span room{gs_buffer.data(), gs_buffer.size() - 1};
    if (phone.tunnel) {
        const auto relayed = relay_recvfrom(*phone.tunnel, room);
        errno = relay_get_last_error(*phone.tunnel);
        return relayed;
    }
    sockaddr_in source{};
    socklen_t size = sizeof source;
    const ssize_t length =
        retry_on_eintr([&] { return recvfrom(phone.socket, room.data(), room.size(), 0, as_sockaddr(source), &size); });
    return length < 0 ? std::nullopt : std::optional{relay_datagram{room.first(static_cast<size_t>(length)), source}};
}

/// Whether the message is an ACK that has done its work. A CANCEL ends the ringing only through the 487 that it
/// brings: one with another branch cancels another INVITE, and this one rings on.
bool transport_resend_filter(phone& phone, const osip_message_t& message) {
    if (is_response(message))
        return false;
    if (method_of(message) == "CANCEL")
        LOG("is Cancel!");
    if (method_of(message) != "ACK")
        return false;
    LOG("is ack!");
    return resend_acknowledged(phone, message) && transport_process_ack(phone, message);
}

/// Whether the message repeats, or comes after, the 2xx that ended an INVITE transaction, or comes after the
/// transaction ended without one.
bool transport_rerecv_filter(phone& phone, const osip_message_t& message, std::string_view text) {
    if (method_of(message) != "INVITE")
        return false;
    if (!is_response(message)) {
        LOG("is invite msg!");
        return rerecv_knows_invite(phone, text);
    }
    LOG("is invite response");
    if (rerecv_repeat_ack(phone, message))
        return true;
    if (message.status_code / 100 != 2)
        return false;
    const auto request =
        rerecv_is_fork(phone, message) ? answer_to::first_invite : rerecv_unanswered_invite(phone, message);
    if (!request)
        return false;
    phone_dismiss_answer(phone, message, *request);
    return true;
}

void hand_to_stack(sip_stack& stack, sip_event event, std::string_view text) {
    event = stack.deliver(std::move(event));
    if (!event)
        return;
    LOG("no transaction found! type = %d", event->type);
    if (is_response(*event->sip))
        return;
    LOG("new transaction!");
    stack.accept_request(std::move(event), parsed_size(text));
}

void receive_sip(phone& phone, std::string_view datagram) {
    sip_event event = osip_parse(datagram);
    if (!event)
        return;
    const std::string text = osip_message_to_str(*event->sip);
    LOG("Receive a Message:\n%s", text.c_str());
    resend_purge(phone);
    if (transport_resend_filter(phone, *event->sip))
        LOG("resend message filtered!");
    else if (transport_rerecv_filter(phone, *event->sip, text))
        LOG("rerecv message filtered!");
    else
        hand_to_stack(phone.stack, std::move(event), text);
}

/// `clear` lies in gs_buffer.
void receive_clear(phone& phone, byte_span clear, const sockaddr_in& sender) {
    *(clear.data() + clear.size()) = 0;
    if (transport_spam_filter(as_text(clear).data())) {
        LOG("message filtered by spam filter!");
        return;
    }
    phone_keepalive(phone);
    if (transport_stun_filter(phone, clear, sender))
        LOG("recv stun msg filtered!");
    else
        receive_sip(phone, as_text(clear));
}

} // namespace

void transport_send(ksock& sock) {
    if (sock.send_queue.empty())
        return;
    phone& phone = app_of(sock).phone;
    send_buf datagram = sock.send_queue.pop();
    if (!write_datagram(phone, datagram)) {
        if (errno != EAGAIN)
            LOG("send error:%s", errno_text());
    } else if (!gi_is_stun) {
        phone_keepalive(phone);
    }
}

void transport_recv(ksock& sock) {
    app& app = app_of(sock);
    const auto datagram = read_datagram(app.phone);
    if (!datagram) {
        if (errno != EAGAIN)
            LOG("recv error:%s", errno_text());
        return;
    }
    const auto length = static_cast<int>(datagram->payload.size());
    app.last_sender = to_text(datagram->source);
    LOG("recv %d bytes from:%s", length, app.last_sender.c_str());
    if (const auto clear = payload_decrypt(app.phone, datagram->payload))
        receive_clear(app.phone, *clear, datagram->source);
    else
        LOG("fast_decrypt() error: len=%d", length);
}

void transport_error(ksock& sock) { take_socket_error(sock.fd); }

} // namespace tipring
