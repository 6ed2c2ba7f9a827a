#include "callback/callbacks.h"

#include "agent/hosts.h"
#include "agent/resend.h"
#include "agent/send.h"
#include "agent/sipmsg/route.h"
#include "callback/call_requests.h"
#include "callback/invite_in.h"
#include "callback/invite_outcome.h"
#include "callback/other_requests.h"
#include "callback/register_outcome.h"
#include "callback/request_outcome.h"
#include "model/lifetime.h"
#include "runtime/log.h"
#include "sip/message.h"
#include "sip/wire.h"

namespace tipring {
namespace {

std::optional<sip_datagram> send_msg(app& app, osip_transaction_t& transaction, osip_message_t& original, ztext host,
                                     int port) {
    // A request for a strict router is rewritten, and each retransmission must start from the same one.
    const sip_message copy = has_strict_route(original) ? clone(original) : nullptr;
    osip_message_t& message = copy ? *copy : original;
    const auto destination = sipmsg_get_destination(message, {std::string{host}, port});
    if (!destination || !names_one_peer(app.phone, destination->host)) {
        LOG("get destination error!");
        return std::nullopt;
    }
    std::string text = osip_message_to_str_route(message, gi_disable_route_field);
    if (text.empty())
        return std::nullopt;
    msg_send_text(app, text, *destination);
    if (transaction.ctx_type == IST)
        resend_note_response(app.phone, message, text, *destination);
    return sip_datagram{std::move(text), *destination};
}

void send_again(app& app, const sip_datagram& answer) { msg_send_text(app, answer.text, answer.destination); }

void kill_transaction(app& app, osip_transaction_t& transaction) {
    LOG("transaction killed!state = %d,type = %d,transaction = %p", transaction.state, transaction.ctx_type,
        static_cast<void*>(&transaction));
    const osip_message_t* request = request_of(transaction);
    const ztext method = request ? method_of(*request) : "";
    if (transaction.ctx_type == ICT)
        invite_transaction_ended(app.phone, transaction);
    else if (transaction.ctx_type == IST)
        incoming_invite_ended(app.phone, transaction);
    else if (transaction.ctx_type == NICT && method == "REGISTER")
        register_transaction_ended(app.phone, transaction);
    else if (transaction.ctx_type == NICT && method == "SUBSCRIBE")
        subscribe_transaction_ended(app.phone, transaction);
    else if (transaction.ctx_type == NICT && method == "REFER" && !transaction_is_answered(transaction))
        refer_ended(app.phone, *request, false);
    phone_trans_finish(app.phone, transaction);
    LOG_CHECKPOINT();
}

void nict_status_2xx_received(app& app, osip_transaction_t& transaction, osip_message_t& response) {
    const ztext method = method_of(response);
    if (method == "REGISTER" && response.status_code == 200)
        register_accepted(app.phone, transaction, response);
    else if (method == "SUBSCRIBE" && response.status_code == 200)
        subscribe_accepted(app.phone, transaction, response);
    else if (method == "REFER")
        refer_ended(app.phone, response, true);
}

void nict_status_4xx_received(app& app, osip_transaction_t& transaction, osip_message_t& response) {
    const ztext method = method_of(response);
    if (method == "REGISTER")
        register_refused(app.phone, transaction, response);
    else if (method == "SUBSCRIBE")
        subscribe_refused(app.phone, transaction, response);
    else if (method == "REFER")
        refer_refused(app.phone, transaction, response);
    else if (method == "BYE")
        bye_refused(app.phone, transaction, response);
}

void nict_status_err_received(app& app, osip_transaction_t&, osip_message_t& response) {
    if (method_of(response) == "REFER")
        refer_ended(app.phone, response, false);
}

constexpr sip_callbacks::message_route message_routes[] = {
    {OSIP_NICT_STATUS_2XX_RECEIVED, nict_status_2xx_received},
    {OSIP_NICT_STATUS_3XX_RECEIVED, nict_status_err_received},
    {OSIP_NICT_STATUS_4XX_RECEIVED, nict_status_4xx_received},
    {OSIP_NICT_STATUS_5XX_RECEIVED, nict_status_err_received},
    {OSIP_NICT_STATUS_6XX_RECEIVED, nict_status_err_received},
    {OSIP_ICT_STATUS_1XX_RECEIVED, ict_status_1xx_received},
    {OSIP_ICT_STATUS_2XX_RECEIVED, ict_status_2xx_received},
    {OSIP_ICT_STATUS_3XX_RECEIVED, ict_status_3xx_received},
    {OSIP_ICT_STATUS_4XX_RECEIVED, ict_status_4xx_received},
    {OSIP_ICT_STATUS_5XX_RECEIVED, ict_status_err_received},
    {OSIP_ICT_STATUS_6XX_RECEIVED, ict_status_err_received},
    {OSIP_IST_INVITE_RECEIVED, ist_invite_received},
    {OSIP_NIST_CANCEL_RECEIVED, nist_cancel_received},
    {OSIP_NIST_BYE_RECEIVED, nist_bye_received},
    {OSIP_NIST_OPTIONS_RECEIVED, nist_options_received},
    {OSIP_NIST_NOTIFY_RECEIVED, nist_notify_received},
    {OSIP_NIST_INFO_RECEIVED, nist_info_received},
    {OSIP_NIST_REGISTER_RECEIVED, nist_register_received},
    {OSIP_NIST_SUBSCRIBE_RECEIVED, nist_subscribe_received},
    {OSIP_NIST_UNKNOWN_REQUEST_RECEIVED, nist_unknown_request_received},
};

constexpr sip_callbacks callbacks{send_msg, send_again, kill_transaction, message_routes};

} // namespace

bool phone_set_callback(phone& phone) { return phone.stack.start(callbacks); }

} // namespace tipring
