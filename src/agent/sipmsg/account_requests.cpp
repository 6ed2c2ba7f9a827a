#include "agent/sipmsg/account_requests.h"

#include "agent/hosts.h"
#include "agent/sipmsg/auth.h"
#include "agent/sipmsg/common.h"
#include "agent/sipmsg/route.h"
#include "runtime/log.h"

namespace tipring {
namespace {

constexpr std::size_t message_text_limit = 1023;

const std::string& identity_host(const alias& account) {
    return account.home_domain.empty() ? account.server : account.home_domain;
}

std::string identity_of(const contact& number) { return own_identity(number, identity_host(account_of(number))); }

/// Method, Request-URI and Call-ID of a request to `user`, or without one to the host itself.
sip_message begin_request(const char* method, const contact& number, std::string_view user, std::optional<ztext> host) {
    if (!host)
        return nullptr;
    sip_message request = new_request(method);
    set_request_uri(*request, parse_uri(user.empty() ? format("sip:%s", host->c_str())
                                                     : format("sip:%s@%s", escape_user(user).c_str(), host->c_str())));
    add_call_id(*request, phone_of(number), number.call_id_number);
    return request;
}

/// CSeq, the headers of the first hop, and the Route to the outbound proxy.
void add_sequence_and_route(osip_message_t& request, contact& number) {
    add_cseq(request, next_cseq(number.cseq));
    add_hop_headers(request, phone_of(number));
    set_route_by_alias(request, account_of(number));
}

sip_message simple_request(const char* method, contact& number, std::string_view user, const std::string& to) {
    sip_message request = begin_request(method, number, user, request_host(account_of(number)));
    if (!request)
        return nullptr;
    add_header(*request, "To", to);
    add_from(*request, identity_of(number));
    add_sequence_and_route(*request, number);
    add_contact(*request, phone_of(number), number.dial_digits);
    return request;
}

std::string register_host(const alias& account, std::string host) {
    const auto address = gi_reg_mode == 1 ? sdp_c_addr_resolver(phone_of(account), host, &account) : std::nullopt;
    return address ? to_text(*address) : host;
}

void add_binding(osip_message_t& request, const contact& number) {
    const int expiry = number.unregistering ? 0 : account_of(number).requested_expiry;
    const bool has_expiry = number.unregistering || expiry > 0;
    const std::string binding = own_contact(phone_of(number), number.dial_digits);
    add_header(request, "Contact", has_expiry ? format("%s;expires=%d", binding.c_str(), expiry) : binding);
    if (has_expiry && !gi_exp_mode)
        add_header(request, "Expires", std::to_string(expiry));
}

/// Until the first registration succeeds, a REGISTER without credentials removes all bindings instead.
void add_first_binding(osip_message_t& request, const contact& number) {
    const bool challenged = number.www_challenge || number.proxy_challenge;
    add_header(request, "Contact", challenged ? own_contact(phone_of(number), number.dial_digits) : "*");
    add_header(request, "Expires", std::to_string(challenged ? account_of(number).expiry : 0));
}

void finish_subscribe(osip_message_t& request, contact& number, std::string_view event) {
    add_sequence_and_route(request, number);
    add_contact(request, phone_of(number), number.dial_digits);
    add_header(request, "Event", event);
    add_header(request, "Expires", std::to_string(account_of(number).mwi.expiry));
    add_header(request, "Accept", "application/simple-message-summary");
    add_header(request, "Content-Length", "0");
}

/// The device's own time of day.
std::string subscribe_date() {
    const auto local = static_cast<std::time_t>(wall_seconds() + get_timezone() * std::int64_t{3600});
    std::tm fields{};
    gmtime_r(&local, &fields);
    return date_text(fields);
}

} // namespace

sip_message build_register_msg(contact& number, ztext registrar) {
    const alias& account = account_of(number);
    sip_address other_registrar;
    if (!registrar.empty()) {
        LOG_RED("contact:%s", registrar.c_str());
        if (!(other_registrar = parse_address(registrar))) {
            LOG("contact error!");
            return nullptr;
        }
    }
    const ztext other_host = host_of(other_registrar.get());
    sip_message request = begin_request("REGISTER", number, "", other_registrar ? other_host : request_host(account));
    if (!request)
        return nullptr;
    const std::string identity =
        own_identity(number, register_host(account, other_registrar ? std::string{other_host} : account.home_domain));
    add_header(*request, "To", identity);
    if (number.saved_from)
        set_from(*request, std::move(number.saved_from));
    else
        add_from(*request, identity);
    add_sequence_and_route(*request, number);
    const bool is_first = gi_reg_send_star && !number.unregistering;
    if (!is_first)
        add_binding(*request, number);
    add_mac(*request);
    if (is_first)
        add_first_binding(*request, number);
    add_header(*request, "Content-Length", "0");
    return request;
}

sip_message build_subscribe_msg(alias& account, std::string_view event) {
    contact& number = *account.numbers.first();
    sip_message request = begin_request("SUBSCRIBE", number, number.dial_digits, request_host(account));
    if (!request)
        return nullptr;
    add_header(*request, "To", identity_of(number));
    if (request->to && !account.mwi.remote_tag.empty())
        set_tag(*request->to, account.mwi.remote_tag);
    add_from(*request, identity_of(number), account.mwi.local_tag);
    add_header(*request, "Date", subscribe_date());
    finish_subscribe(*request, number, event);
    return request;
}

sip_message build_subscribe_msg_with_auth(const osip_message_t& challenged, const osip_message_t& response,
                                          alias& account) {
    contact& number = *account.numbers.first();
    sip_message request = begin_request_like("SUBSCRIBE", challenged);
    finish_subscribe(*request, number, "message-summary");
    answer_challenge_again(*request, number, response, challenged);
    return request;
}

sip_message build_message_msg(contact& number, std::string_view target, std::string_view text) {
    const std::string to = format("sip:%s@%s", escape_user(target).c_str(), identity_host(account_of(number)).c_str());
    sip_message request = simple_request("MESSAGE", number, target, to);
    if (request)
        set_body(*request, "text/plain", text.substr(0, message_text_limit));
    return request;
}

sip_message build_notify_msg2(contact& number, std::string_view target, std::string_view event,
                              std::string_view content_type, std::string_view body) {
    sip_message request = simple_request("NOTIFY", number, target, identity_of(number));
    if (!request)
        return nullptr;
    add_header(*request, "Event", event);
    if (!body.empty())
        set_body(*request, content_type, body);
    return request;
}

sip_message build_options_msg(contact& number) {
    return simple_request("OPTIONS", number, gi_link_test ? "" : number.dial_digits, identity_of(number));
}

} // namespace tipring
