#include "callback/other_requests.h"

#include "agent/send.h"
#include "agent/sipmsg/common.h"
#include "agent/sipmsg/response.h"
#include "callback/call_requests.h"
#include "model/ui.h"
#include "runtime/log.h"

namespace tipring {
namespace {

constexpr std::size_t message_limit = 1023;

/// The account whose number the request was sent to.
alias* addressed_account(const phone& phone, const osip_message_t& request) {
    const ztext user = user_of(request.req_uri);
    if (user.empty()) {
        LOG("user name not found!");
        return nullptr;
    }
    LOG("user name = %s", user.c_str());
    alias* account = phone_search_alias_by_number(phone, user);
    if (!account)
        LOG("no group match the user name!");
    return account;
}

struct message_summary {
    std::optional<bool> waiting;
    std::optional<int> count; // of new voice messages
};

/// The first count ends the reading. A line that cannot be read tells nothing, and the others still count.
message_summary parse_summary(std::string_view body) {
    message_summary summary;
    while (contains(body, "\n")) {
        const std::string_view row = chop(next_field(body, '\n'));
        const bool has_value = contains(row, ":");
        const std::string_view value = chop(text_after(row, ':'));
        if (starts_with_nocase(row, "Voice-Message") || starts_with_nocase(row, "Voicemail")) {
            if (has_value && contains(value, "/"))
                summary.count = to_int(value);
            return summary;
        }
        if (starts_with_nocase(row, "Messages-Waiting"))
            summary.waiting = has_value ? std::optional{starts_with_nocase(value, "yes")} : std::nullopt;
    }
    return summary;
}

/// Empty when there is nothing to say.
std::string summary_text(const phone& phone, const message_summary& summary) {
    if (!summary.count)
        return !summary.waiting ? "" : *summary.waiting ? "MWI1" : "MWI";
    if (*summary.count == 0)
        return "MWI";
    return *summary.count > 0 && phone.message_waiting ? format("MWI%d", *summary.count) : "";
}

/// False when the NOTIFY has no summary or is for no number of ours.
bool process_notify_for_message_summary(const phone& phone, const osip_message_t& request) {
    const auto body = body_of(request);
    if (!body)
        return false;
    LOG("body:\n%.*s\n", static_cast<int>(body->size()), body->data());
    const message_summary summary = parse_summary(*body);
    LOG("msg count: %d", summary.count.value_or(-1));
    const alias* account = addressed_account(phone, request);
    if (!account)
        return false;
    const std::string text = summary_text(phone, summary);
    if (!text.empty() && gi_old_ui == UI_DEFAULT)
        line_ui_cmd(*group_of(*account).lines.first(),
                    gi_mul_svr ? format("LINE%d %s", account->i_id - 1, text.c_str()) : text);
    return true;
}

std::string local_date() {
    const auto now = static_cast<std::time_t>(wall_seconds());
    std::tm fields{};
    localtime_r(&now, &fields);
    return date_text(fields);
}

ztext get_mid(const osip_message_t& request) { return find_header(request, "Message-ID").value_or("0"); }

contact* get_contact_from_received_msg(const osip_message_t& request, const alias& account) {
    contact* number = account.numbers.search(contact_cmp, user_of(request.to));
    LOG("lpst_contact=%p", static_cast<void*>(number));
    return number;
}

int message_index(const alias& account, const osip_message_t& request) {
    if (gi_mul_svr)
        return account.i_id - 1;
    const contact* number = get_contact_from_received_msg(request, account);
    return number ? number->index + 1 : 1;
}

bool message_process(const phone& phone, const osip_message_t& request) {
    const alias* account = addressed_account(phone, request);
    const auto body = body_of(request);
    if (!account || !body)
        return false;
    const std::string content{*body};
    LOG("%s", content.c_str());
    const std::string prefix = gi_mul_svr || gi_mul_num ? format("MSG#%d", message_index(*account, request)) : "MSG";
    const std::string text = format("%s %s %s %s", prefix.c_str(), printable(user_of(request.from)).c_str(),
                                    printable(get_mid(request)).c_str(), content.c_str());
    line_ui_cmd(*group_of(*account).lines.first(), text.substr(0, message_limit));
    return true;
}

} // namespace

void nist_options_received(app& app, osip_transaction_t& transaction, osip_message_t& request) {
    const alias* account = addressed_account(app.phone, request);
    if (!account)
        return phone_respond(app.phone, transaction, user_of(request.req_uri).empty() ? 400 : 404);
    sip_message response = build_response_msg(request, app.phone, 200);
    add_to_tag(*response);
    set_contact(*response, group_of(*account));
    add_header(*response, "Allow", allowed_methods);
    transaction_respond(transaction, std::move(response));
}

// A device behind us only needs to hear that it is registered; nothing is examined or stored.
void nist_register_received(app& app, osip_transaction_t& transaction, osip_message_t& request) {
    LOG("register received!");
    sip_message response = build_response_msg(request, app.phone, 200);
    add_header(*response, "Expires", "300");
    add_header(*response, "Allow", allowed_methods);
    transaction_respond(transaction, std::move(response));
    if (gi_gateway)
        gi_proxy = true;
}

void nist_notify_received(app& app, osip_transaction_t& transaction, osip_message_t& request) {
    const ztext event = find_header(request, "event").value_or("");
    if (starts_with_nocase(event, "refer")) {
        LOG("event is refer");
        phone_respond(app.phone, transaction, 200);
        process_notify_for_refer(app.phone, request);
    } else if (equals_nocase(event, "message-summary")) {
        LOG("event is message-summary");
        sip_message response = build_response_msg(request, app.phone, 200);
        add_header(*response, "Date", local_date());
        transaction_respond(transaction, std::move(response));
        if (!process_notify_for_message_summary(app.phone, request))
            LOG("event is not refer"); // nor is it for a transfer, the only other NOTIFY that we take
    } else {
        phone_respond(app.phone, transaction, 489);
    }
}

void nist_subscribe_received(app& app, osip_transaction_t& transaction, osip_message_t&) {
    phone_respond(app.phone, transaction, 489);
}

void nist_unknown_request_received(app& app, osip_transaction_t& transaction, osip_message_t& request) {
    LOG_CHECKPOINT();
    int status = 501;
    if (method_of(request) == "REFER")
        status = refer_process(app.phone, request) ? 202 : 400;
    else if (method_of(request) == "MESSAGE")
        status = message_process(app.phone, request) ? 200 : 400;
    phone_respond(app.phone, transaction, status);
}

} // namespace tipring
