#include "agent/sipmsg/dialog_requests.h"

#include "agent/sipmsg/auth.h"
#include "agent/sipmsg/common.h"
#include "agent/sipmsg/route.h"
#include "runtime/log.h"

namespace tipring {
namespace {

sip_message dialog_request(const char* method, call& call, number_counter counter, const alias* account = nullptr) {
    sip_message request = begin_dialog_request(method, call, account);
    if (!request)
        return nullptr;
    add_cseq(*request, next_dialog_cseq(call, counter));
    add_hop_headers(*request, phone_of(call));
    request_fill_route_from_dialog(*request, *call.dialog);
    set_route(*request, phone_of(call));
    return request;
}

void add_contact_like_from(osip_message_t& request, const phone& phone) {
    add_contact(request, phone, user_of(request.from));
}

/// It keeps the Route headers, so that it passes the proxy that asked.
sip_message request_again(const osip_message_t& challenged, int cseq, const phone& phone) {
    sip_message request = begin_request_like(challenged.sip_method, challenged);
    add_cseq(*request, cseq);
    add_hop_headers(*request, phone);
    add_contact_like_from(*request, phone);
    copy_routes(challenged.routes, request->routes);
    return request;
}

void address_to_host(osip_message_t& request, const call& call, ztext host) {
    const std::string& domain = phone_of(call).domain;
    const std::string uri = format("sip:%s", host.c_str());
    LOG("Request-url:%s", uri.c_str());
    set_request_uri(request, parse_uri(uri));
    set_to(request, parse_address(domain.empty() ? uri : format("sip:%s", domain.c_str())));
    if (const ztext tag = tag_of(call.dialog->remote_uri); request.to && !tag.empty())
        set_tag(*request.to, tag);
}

} // namespace

sip_message build_bye_msg(call& call) {
    sip_message request = dialog_request("BYE", call, number_counter::counts, &call_account(call));
    if (request)
        add_contact_like_from(*request, phone_of(call));
    return request;
}

sip_message build_bye_msg_with_auth(const osip_message_t& challenged, const osip_message_t& response,
                                    const contact& number) {
    int cseq = to_int(cseq_of(challenged));
    sip_message request = request_again(challenged, next_cseq(cseq), phone_of(number));
    answer_challenge_again(*request, number, response, challenged);
    return request;
}

sip_message build_refer_msg(call& call, const osip_to_t& target, ztext request_host) {
    if (!has_dialog(call))
        return nullptr;
    sip_message request = dialog_request("REFER", call, number_counter::counts);
    if (!request)
        return nullptr;
    if (!request_host.empty())
        address_to_host(*request, call, request_host);
    add_contact_like_from(*request, phone_of(call));
    add_header(*request, "Refer-to", to_text(target));
    add_header(*request, "Referred-by", to_text(*call.dialog->local_uri->url));
    return request;
}

sip_message build_refer_msg_with_auth(const osip_message_t& challenged, const osip_message_t& response, call& call) {
    if (!has_dialog(call))
        return nullptr;
    sip_message request = request_again(challenged, next_dialog_cseq(call, number_counter::counts), phone_of(call));
    add_header(*request, "Refer-To", find_header(challenged, "Refer-to").value_or(""));
    add_header(*request, "Referred-By", find_header(challenged, "Referred-by").value_or(""));
    add_header(*request, "Supported", "replaces");
    answer_challenge_again(*request, call_number(call), response, challenged);
    return request;
}

sip_message build_notify_msg(call& call, std::string_view event, std::string_view subscription_state,
                             std::string_view sipfrag) {
    sip_message request = dialog_request("NOTIFY", call, number_counter::follows);
    if (!request)
        return nullptr;
    add_contact_like_from(*request, phone_of(call));
    add_header(*request, "Event", event);
    add_header(*request, "Subscription-State", subscription_state);
    if (!sipfrag.empty())
        set_body(*request, "message/sipfrag", sipfrag);
    return request;
}

sip_message build_info_msg(call& call, std::string_view content_type, std::string_view body) {
    sip_message request = dialog_request("INFO", call, number_counter::follows);
    if (!request)
        return nullptr;
    add_contact(*request, phone_of(call), call_number(call).dial_digits);
    set_body(*request, content_type, body);
    return request;
}

} // namespace tipring
