#include "agent/sipmsg/invite.h"

#include "agent/sipmsg/auth.h"
#include "agent/sipmsg/common.h"
#include "agent/sipmsg/route.h"
#include "runtime/log.h"

namespace tipring {
namespace {

/// The target's URI without its parameters and headers.
sip_address bare_to(const osip_to_t& target) {
    sip_uri uri = clone(*target.url);
    if (!uri)
        return nullptr;
    osip_uri_param_freelist(&uri->url_params);
    osip_uri_header_freelist(&uri->url_headers);
    return parse_address('<' + to_text(*uri) + '>');
}

ztext port_or_default(const osip_to_t& target) { return port_of(target.url).empty() ? "5060" : port_of(target.url); }

sip_uri invite_uri(const osip_to_t& target, const alias& account) {
    const std::string user = escape_user(user_of(&target));
    const std::string text = host_of(&target).empty() ? format("sip:%s@%s", user.c_str(), account.proxy.c_str())
                                                      : format("sip:%s@%s:%s", user.c_str(), host_of(&target).c_str(),
                                                               port_or_default(target).c_str());
    LOG("Request-url:%s", text.c_str());
    sip_uri uri = parse_uri(text);
    if (uri)
        add_uri_param(*uri, "transport", "udp");
    return uri;
}

/// The caller identity that the user interface gave, when it is to stand in for our own number.
const std::string* forwarded_identity(const line& line) { return line.rpid && gi_cid_fw_mode ? &*line.rpid : nullptr; }

std::string invite_from(const call& call, std::string_view caller, const char* port) {
    const std::string* forwarded = forwarded_identity(line_of(call));
    const std::string user = escape_user(forwarded ? *forwarded : caller);
    const std::string name = escape_quoted(forwarded ? *forwarded : call_number(call).display_name);
    const char* const own_host = phone_of(call).public_address.c_str();
    const char* const domain = call_account(call).home_domain.c_str();
    if (gi_proxy && forwarded)
        return format("\"%s\" <sip:%s@%s>", name.c_str(), user.c_str(), own_host);
    if (gi_proxy)
        return format("sip:%s@%s", user.c_str(), own_host);
    if (forwarded)
        return format("\"%s\" <sip:%s@%s:%s>", name.c_str(), user.c_str(), domain, port);
    if (call.identity == caller_id::anonymous && gi_pmode == 1)
        return format("Anonymous <sip:%s@%s>", user.c_str(), domain);
    if (call.identity == caller_id::anonymous)
        return format("Anonymous <sip:anonymous@%s>", domain);
    if (!name.empty())
        return format("\"%s\" <sip:%s@%s:%s;user=phone>", name.c_str(), user.c_str(), domain, port);
    return format("sip:%s@%s:%s;user=phone", user.c_str(), domain, port);
}

void add_remote_party_id(osip_message_t& request, const call& call, const char* gap, std::string_view user) {
    const std::string value =
        format("\"%s\"%s<sip:%s@%s>;party=calling;screen=no;privacy=off", escape_quoted(*line_of(call).rpid).c_str(),
               gap, escape_user(user).c_str(), call_account(call).home_domain.c_str());
    add_header(request, "Remote-Party-ID", value.substr(0, 127));
}

sip_message build_reinvite(call& call, bool with_identity) {
    if (!has_dialog(call))
        return nullptr;
    sip_message request = begin_dialog_request("INVITE", call);
    if (!request)
        return nullptr;
    const phone& phone = phone_of(call);
    const std::string& digits = call_number(call).dial_digits;
    if (!find_param(request->req_uri->url_params, "transport"))
        add_uri_param(*request->req_uri, "transport", "udp");
    add_cseq(*request, next_dialog_cseq(call, number_counter::follows));
    add_hop_headers(*request, phone);
    if (with_identity)
        add_remote_party_id(*request, call, "", digits);
    add_header(*request, "Contact",
               format("<sip:%s@%s; transport=udp>", escape_user(digits).c_str(), phone.public_address.c_str()));
    add_mac(*request);
    request_fill_route_from_dialog(*request, *call.dialog);
    return request;
}

} // namespace

sip_message build_invite_msg(call& call, const osip_to_t& target, const osip_message_t* challenge) {
    const line& line = line_of(call);
    const phone& phone = phone_of(call);
    contact& number = call_number(call);
    const std::string caller = std::exchange(gs_dial_digits, std::nullopt).value_or(number.dial_digits);

    sip_message request = new_request("INVITE");
    set_to(*request, bare_to(target));
    if (const auto replaces = find_param(target.url->url_headers, "replaces"))
        add_header(*request, "Replaces", *replaces);
    set_request_uri(*request, invite_uri(target, call_account(call)));
    if (challenge) {
        set_from(*request, clone(*challenge->from));
        add_header(*request, "Call-ID", call_id_of(*challenge));
        number.dialog_cseq = std::max(number.dialog_cseq, to_int(cseq_of(*challenge))); // other calls move it too
    } else {
        const std::string from = invite_from(call, caller, port_or_default(target).c_str());
        LOG("%s", from.c_str());
        add_from(*request, from);
        add_call_id(*request, phone, osip_call_id_new_random());
    }
    add_cseq(*request, next_cseq(number.dialog_cseq));
    add_hop_headers(*request, phone, via_form::rport);
    if (line.rpid)
        add_remote_party_id(*request, call, " ", *line.rpid);
    add_contact(*request, phone, forwarded_identity(line) ? *line.rpid : caller);
    add_header(*request, "Allow", allowed_methods);
    set_route_by_alias(*request, call_account(call));
    add_mac(*request);
    return is_complete(*request) ? std::move(request) : nullptr;
}

sip_message build_reinvite_msg(call& call) { return build_reinvite(call, line_of(call).rpid.has_value()); }

sip_message build_reinvite_msg2(call& call) { return build_reinvite(call, false); }

sip_message build_ack_msg(call& call) {
    LOG_CHECKPOINT();
    sip_message request = begin_dialog_request("ACK", call, &call_account(call));
    if (!request)
        return nullptr;
    add_cseq(*request, std::exchange(call.ack_cseq, std::nullopt).value_or(call.dialog->local_cseq));
    add_hop_headers(*request, phone_of(call), via_form::rport);
    add_header(*request, "Content-Length", "0");
    request_fill_route_from_dialog(*request, *call.dialog);
    copy_proxy_auth(*request, call.credentials);
    add_contact(*request, phone_of(call), user_of(request->from));
    return request;
}

sip_message build_cancel_msg(const call& call) {
    if (!call.invite_transaction) {
        LOG("invite transaction is null!");
        return nullptr;
    }
    return build_cancel_msg(phone_of(call), *call.invite_transaction);
}

sip_message build_cancel_msg(const phone& phone, const osip_transaction_t& invite_transaction) {
    const osip_message_t* invite = request_of(invite_transaction);
    if (!invite) {
        LOG_RED("Cannot find orig sip msg!");
        return nullptr;
    }
    sip_message request = begin_request_like("CANCEL", *invite);
    add_cseq(*request, to_int(cseq_of(*invite)));
    add_max_forwards(*request);
    copy_top_via(*invite, *request);
    add_user_agent(*request, phone);
    add_header(*request, "Content-Length", "0");
    copy_routes(invite->routes, request->routes);
    return request;
}

} // namespace tipring
