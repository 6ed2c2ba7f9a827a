#include "agent/send.h"

#include "agent/sipmsg/response.h"
#include "runtime/log.h"
#include "sip/message.h"

namespace tipring {

osip_transaction_t* phone_send_request(phone& phone, sip_message request) {
    if (!request)
        return nullptr;
    osip_transaction_t* transaction = is_complete(*request) ? phone.stack.send_request(std::move(request)) : nullptr;
    if (!transaction)
        LOG("transaction init error!");
    return transaction;
}

void phone_respond(phone& phone, osip_transaction_t& transaction, int status) {
    sip_message response = build_response_msg(*request_of(transaction), phone, status);
    add_to_tag(*response);
    transaction_respond(transaction, std::move(response));
}

namespace {

enum class logged { no, dotted };

/// A dotted destination is read once, for the log and for the send alike.
bool send_to(app& app, byte_view data, const hop& destination, logged log) {
    const auto address = parse_ipv4(destination.host);
    if (!address)
        return ksock_dns_sendto(app.sockets, app.phone.socket, data, destination.host, destination.port, app.resolver);
    if (log == logged::dotted)
        LOG("%s:%d", destination.host.c_str(), destination.port);
    return ksock_sendto(app.sockets, app.phone.socket, data, make_sockaddr_in(*address, destination.port));
}

} // namespace

bool sip_sendto(app& app, byte_view data, const hop& destination) {
    return send_to(app, data, destination, logged::no);
}

bool msg_send(app& app, byte_view data, const hop& destination) {
    return send_to(app, data, destination, logged::dotted);
}

void msg_send_text(app& app, const std::string& text, const hop& destination) {
    LOG("Sending Message to %s:%d:\n%s", destination.host.c_str(), destination.port, text.c_str());
    msg_send(app, as_bytes(text), destination);
}

} // namespace tipring
