#include "agent/sipmsg/common.h"

#include "agent/sipmsg/route.h"
#include "runtime/log.h"
#include "runtime/random.h"
#include "runtime/syscfg.h"

#include <climits>

namespace tipring {

int get_timezone() {
    std::string_view zone = getsyscfg("TZ").value_or("");
    if (zone.starts_with("GMT"))
        zone.remove_prefix(3);
    const int hours = zone.starts_with('+') || zone.starts_with('-') ? to_int(zone) : 0;
    return hours < -24 || hours > 24 ? 0 : hours;
}

std::string date_text(const std::tm& time) {
    char text[64];
    return {text, std::strftime(text, sizeof text, "%a,  %d  %b  %Y  %H:%M:%S GMT", &time)};
}

std::string get_client_ip(const phone& phone) {
    return std::string{text_before(phone.public_address, ':').substr(0, 63)};
}

void add_call_id(osip_message_t& request, const phone& phone, const std::string& number) {
    add_header(request, "Call-ID", number + '@' + get_client_ip(phone));
}

int next_cseq(int& counter) { return counter = counter < 0 || counter == INT_MAX ? 1 : counter + 1; }

void add_cseq(osip_message_t& request, int number) {
    add_header(request, "CSeq", format("%d %s", number, request.sip_method));
}

int next_dialog_cseq(call& call, number_counter counter) {
    osip_dialog_t& dialog = *call.dialog;
    if (dialog.local_cseq == -1 && call.number)
        return next_cseq(call.number->dialog_cseq);
    if (dialog.local_cseq == -1)
        dialog.local_cseq = dialog.remote_cseq;
    const int cseq = next_cseq(dialog.local_cseq);
    if (counter == number_counter::follows)
        call_number(call).dialog_cseq = cseq;
    else if (call.number)
        next_cseq(call.number->dialog_cseq);
    return cseq;
}

void add_hop_headers(osip_message_t& request, const phone& phone, via_form via) {
    add_max_forwards(request);
    add_header(
        request, "Via",
        format(via == via_form::rport ? "SIP/2.0/UDP %s;rport;branch=z9hG4bK%u" : "SIP/2.0/UDP %s;branch=z9hG4bK%u",
               phone.public_address.c_str(), random_u32()));
    add_user_agent(request, phone);
}

void add_max_forwards(osip_message_t& request) {
    add_header(request, "Max-Forwards", std::to_string(phone::max_forwards));
}

void add_user_agent(osip_message_t& message, const phone& phone) {
    add_header(message, "User-Agent", phone.user_agent.empty() ? ztext{"KVR SIP"} : ztext{phone.user_agent});
}

void add_mac(osip_message_t& request) {
    if (const auto address = gi_fast_crypt ? getsyscfg("MAC0%-") : std::nullopt)
        add_header(request, "MAC", *address);
}

std::string own_contact(const phone& phone, std::string_view user) {
    if (user.empty())
        return format("<sip:%s>", phone.public_address.c_str());
    return format("<sip:%s@%s>", escape_user(user).c_str(), phone.public_address.c_str());
}

void add_contact(osip_message_t& message, const phone& phone, std::string_view user) {
    add_header(message, "Contact", own_contact(phone, user));
}

void set_contact_by_alias(osip_message_t& message, const alias& account) {
    add_contact(message, phone_of(account), account.default_number->dial_digits);
}

void set_contact(osip_message_t& message, const group& group) {
    set_contact_by_alias(message, *group.accounts.first());
}

std::string escape_quoted(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string own_identity(const contact& number, const std::string& host) {
    const std::string user = escape_user(number.dial_digits);
    if (number.display_name.empty())
        return format("sip:%s@%s", user.c_str(), host.c_str());
    return format("\"%s\" <sip:%s@%s>", escape_quoted(number.display_name).c_str(), user.c_str(), host.c_str());
}

void add_from(osip_message_t& request, const std::string& from, std::string_view tag) {
    add_header(request, "From", from);
    if (request.from)
        set_tag(*request.from, tag);
}

std::optional<ztext> request_host(const alias& account) {
    const std::string& server = account.server.empty() ? phone_of(account).server : account.server;
    if (!server.empty())
        return server;
    LOG("server not set!");
    return std::nullopt;
}

alias& call_account(const call& call) {
    alias* account = call.account ? call.account : line_of(call).account;
    if (!account)
        account = get_registered_alias(group_of(call));
    return account ? *account : *group_of(call).accounts.first();
}

contact& call_number(const call& call) { return call.number ? *call.number : *call_account(call).numbers.first(); }

bool has_dialog(const call& call) {
    if (!call.dialog)
        LOG("dialog is empty");
    return call.dialog != nullptr;
}

sip_message begin_dialog_request(const char* method, const call& call, const alias* account) {
    if (!call.dialog) {
        LOG("dialog is null!");
        return nullptr;
    }
    sip_message request = new_request(method);
    if (!request_fill_request_uri_from_dialog(account, *request, *call.dialog))
        return nullptr;
    set_to(*request, clone(*call.dialog->remote_uri));
    set_from(*request, clone(*call.dialog->local_uri));
    add_header(*request, "Call-ID", call_get_call_id(call));
    return request;
}

sip_message begin_request_like(const char* method, const osip_message_t& earlier) {
    sip_message request = new_request(method);
    set_request_uri(*request, clone(*earlier.req_uri));
    copy_parties(earlier, *request);
    return request;
}

} // namespace tipring
