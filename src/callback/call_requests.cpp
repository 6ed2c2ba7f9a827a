#include "callback/call_requests.h"

#include "agent/send.h"
#include "agent/sipmsg/response.h"
#include "control/call_end.h"
#include "control/session.h"
#include "model/ui.h"
#include "runtime/log.h"
#include "sip/message.h"
#include "sip/rfc2833.h"
#include "sip/wire.h"

namespace tipring {
namespace {

/// Leaves the To as the request has it, which for a CANCEL is without a tag.
void respond_plainly(phone& phone, osip_transaction_t& transaction, int status) {
    transaction_respond(transaction, build_response_msg(*request_of(transaction), phone, status));
}

void terminate_invite(call& call) {
    if (call.phase != call_phase::offered)
        return;
    sip_message response = build_response_msg(*request_of(*call.invite_transaction), phone_of(call), 487);
    add_to_tag(*response, ztext{call.dialog->local_tag});
    transaction_respond(*call.invite_transaction, std::move(response));
}

/// A CANCEL is for the INVITE whose top Via branch it repeats.
bool cancels(const osip_message_t& cancel, const osip_transaction_t& invite_transaction) {
    return top_branch(cancel) == top_branch(*request_of(invite_transaction));
}

/// The text for the user interface that one line of an INFO body asks for; empty for none.
std::string info_text(std::string_view row) {
    const auto value_after = [row](char mark) { return printable(chop(text_after(row, mark))); };
    if (const std::string key = value_after('='); starts_with_nocase(row, "signal") && !key.empty())
        return format("DTMF %s", key.c_str());
    if (const std::string number = value_after(':'); starts_with_nocase(row, "calling-number") && !number.empty()) {
        std::string text = format("SCRI %s pending", number.c_str());
        LOG("%s", text.c_str());
        return text;
    }
    return starts_with_nocase(row, "stop CallWaitingTone") ? "SCRI" : "";
}

/// The first line that means something decides. Any but the first counts only with its line end, a CR, of which an
/// LF right after it is part.
void parse_sip_body(std::string_view body, line& line) {
    LOG("have body:%.*s", static_cast<int>(body.size()), body.data());
    do {
        if (const std::string text = info_text(next_field(body, '\r')); !text.empty())
            return line_ui_cmd(line, text);
        if (body.starts_with('\n'))
            body.remove_prefix(1);
    } while (contains(body, "\r"));
}

void report_telephone_event(std::string_view payload, line& line) {
    LOG("should generate DTMF!");
    if (const auto key = rfc2833_key(as_bytes(payload)))
        line_ui_cmd(line, format("DTMF %c", *key));
}

} // namespace

void nist_cancel_received(app& app, osip_transaction_t& transaction, osip_message_t& request) {
    LOG_CHECKPOINT();
    call* call = phone_search_call_by_dialog_uas(app.phone, request);
    if (call && call->phase == call_phase::offered && !cancels(request, *call->invite_transaction))
        call = nullptr; // it cancels another INVITE of the caller's, and this one rings on
    respond_plainly(app.phone, transaction, call ? 200 : 481);
    if (!call || call->phase != call_phase::offered)
        return;
    terminate_invite(*call);
    line_call_ended(*call);
}

void nist_bye_received(app& app, osip_transaction_t& transaction, osip_message_t& request) {
    LOG_CHECKPOINT();
    call* call = phone_search_call_by_dialog_uas(app.phone, request);
    respond_plainly(app.phone, transaction, call || gi_pmode == 1 ? 200 : 481);
    if (!call || call->phase == call_phase::calling) // that one ends with the final response to our INVITE
        return;
    terminate_invite(*call);
    call->phase = call_phase::ended;
    if (ct_session* session = phone_search_ct_session_by_call(*call))
        ct_session_raise(*session, session->first_call == call ? CTE_FIRST_CALL_END : CTE_SECOND_CALL_END);
    else
        LOG_CHECKPOINT(); // a call of the line's alone
    line_call_ended(*call);
}

void nist_info_received(app& app, osip_transaction_t& transaction, osip_message_t& request) {
    LOG("sip info received");
    const call* call = phone_search_call_by_dialog_uas(app.phone, request);
    respond_plainly(app.phone, transaction, call ? 200 : 481);
    if (!call)
        return;
    const auto body = body_of(request);
    if (has_content_type(request, "audio/telephone-event"))
        report_telephone_event(body.value_or(""), line_of(*call));
    else if (body)
        parse_sip_body(*body, line_of(*call));
}

bool refer_process(phone& phone, const osip_message_t& request) {
    LOG("Refer Method received!");
    call* call = phone_search_call_by_dialog_uas(phone, request);
    if (!call || line_of(*call).current_call != call || !line_is_talking(line_of(*call))) {
        LOG("%s", call ? "Bad, not for current call. reject it!" : "no call found, reject it!");
        return false;
    }
    LOG("Good, it is for current call!");
    const auto target = find_header(request, "Refer-To");
    if (!target) {
        LOG("no refer-to header, reject it!");
        return false;
    }
    LOG("%s:%s", "refer-to", target->c_str());
    if (line_accept_transfer(*call, *target))
        return true;
    LOG("build transfer invite error!");
    return false;
}

void process_notify_for_refer(phone& phone, const osip_message_t& request) {
    const call* call = phone_search_call_by_dialog_uas(phone, request);
    ct_session* session = call ? phone_search_ct_session_by_call(*call) : nullptr;
    if (!session) {
        LOG("no transfer session found!");
        return;
    }
    LOG("NOTIFY method find ct_session!");
    if (session->role != CT_ROLE_TRANSFEROR || session->first_call != call)
        return;
    LOG("NOTIFY method match dialog!");
    const auto sipfrag = body_of(request);
    if (!sipfrag)
        LOG("no body!");
    const int status = sipfrag_status(sipfrag.value_or(""));
    if (status < 200)
        return ct_session_heard(*session);
    LOG("%s", status < 300 ? "status code is 200! transfer success!" : "status code is 4xx! transfer failed!");
    ct_session_raise(*session, status < 300 ? CTE_NOTIFY_SUCCESS : CTE_NOTIFY_FAILED);
}

} // namespace tipring
