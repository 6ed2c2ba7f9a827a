#include "callback/invite_outcome.h"

#include "agent/call_ops.h"
#include "agent/dial.h"
#include "agent/media.h"
#include "agent/media_format.h"
#include "agent/mid_call.h"
#include "agent/offer_answer.h"
#include "agent/resend.h"
#include "agent/sipmsg/auth.h"
#include "callback/peer_info.h"
#include "callback/register_outcome.h"
#include "control/call_end.h"
#include "control/outgoing.h"
#include "control/session.h"
#include "model/lifetime.h"
#include "runtime/log.h"
#include "sip/dialog.h"
#include "sip/message.h"
#include "sip/stack.h"

#include <tuple>

namespace tipring {
namespace {

constexpr int max_redirections = 5;
constexpr const char* unreadable_answer = "parse sdp message error!";

// A first INVITE. Its call is the line's current one or, when a transfer session has it, our call to the target.

bool take_dialog(call& call, const osip_message_t& response) {
    if (!call_dialog_uac_cmp(call, response)) {
        LOG("init dialog!");
        call.dialog = dialog_as_uac(response);
    }
    if (!call.dialog) {
        LOG("dialog init failed");
        return false;
    }
    dialog_update_as_uac(*call.dialog, response);
    LOG("update tag!");
    sipmsg_dialog_update_tag_as_uac(*call.dialog, response);
    return true;
}

void invite_failed(call& call, int status) {
    if (ct_session* session = phone_search_ct_session_by_call(call))
        ct_session_target_failed(*session, status);
    else
        line_call_failed(call, status);
}

void invite_refused(call& call, int status) {
    call.phase = call_phase::ended;
    invite_failed(call, status);
}

void invite_progressed(call& call, const osip_message_t& response) {
    if (response.status_code == 180 && !body_of(response)) {
        LOG("180 received!");
        if (take_dialog(call, response))
            line_change_state(line_of(call), LNE_REMOTE_RINGING);
        return;
    }
    LOG("183 received!");
    if (sip_sdp early = get_sdp(response, "sdp error!").sdp; early && take_dialog(call, response)) {
        call_set_remote_sdp(call, std::move(early));
        line_change_state(line_of(call), LNE_REMOTE_IN_PROG);
    }
}

/// Without a description in the 2xx, that of the early media stands. False when the call is left with none to use.
bool take_answer(call& call, const osip_message_t& response) {
    const bool for_line = !phone_search_ct_session_by_call(call);
    const auto body = body_of(response);
    if (body && for_line)
        LOG("body:\n%.*s\n", static_cast<int>(body->size()), body->data());
    if (received_sdp answer = get_sdp(response, unreadable_answer, !for_line); answer.sdp || answer.unreadable)
        call_set_remote_sdp(call, std::move(answer.sdp));
    if (!call.remote_sdp && !body)
        LOG("%s", for_line ? "no body" : "no body!");
    return call.remote_sdp && (is_hold(*call.remote_sdp) || choose_voice_format(call, *call.remote_sdp));
}

void invite_answered(call& call, const osip_message_t& response) {
    if (!take_dialog(call, response))
        return invite_refused(call, 0);
    call.invite_transaction = nullptr;
    call.ack_cseq = to_int(cseq_of(response));
    call_set_answered(call);
    if (!take_answer(call, response))
        return invite_failed(call, 0);
    if (ct_session* session = phone_search_ct_session_by_call(call))
        return ct_session_raise(*session, CTE_REMOTE_ANSWER);
    get_remote_party_outband_dtmf_type(response, call);
    if (!line_change_state(line_of(call), is_hold(*call.remote_sdp) ? LNE_HELD : LNE_REMOTE_ANSWER))
        line_call_failed(call, 0);
}

void follow_redirection(call& redirected, const osip_contact_t& contact) {
    call_destroy(redirected);
    call* call = phone_redirect(redirected, to_text(contact));
    if (!call)
        return line_call_failed(redirected, 302);
    if (line_of(*call).state != LS_DIALING) // the line is past the event that would do this
        call_limit_ringing(*call);
}

void invite_timed_out(call& call) {
    line& line = line_of(call);
    if (phone_search_ct_session_by_call(call))
        return invite_refused(call, 408);
    if (!line_change_state(line, LNE_TIMEOUT))
        invite_refused(call, 408);
    register_again_after_timeout(group_of(line));
}

// A re-INVITE

/// Whether the user talks in the call, so that its channel is on.
bool is_heard(const call& call) {
    const line& line = line_of(call);
    return line.current_call == &call && !line_is_held(line);
}

void take_t38_answer(call& call, const osip_message_t& response) {
    call_set_remote_sdp(call, get_sdp(response, unreadable_answer).sdp);
    if (!body_of(response))
        LOG("no body");
    if (!call.remote_sdp || phone_switch_to_t38(call, 0) != t38_switch::done)
        return line_reinvite_failed(call);
    if (is_heard(call)) // the user may have held it meanwhile
        phone_enable_media(call);
}

/// Describes the channel from the call's descriptions again, off while it changes and then on as it was.
void redescribe_voice(call& call) {
    const bool mixed = call.kind == CALL_IN_CONF;
    const bool heard = mixed || is_heard(call);
    if (heard)
        phone_disable_media(call);
    phone_set_channel_info(call);
    if (mixed)
        phone_enable_media_conf(call);
    else if (heard)
        phone_enable_media(call);
}

/// What the gateway takes from the peer's description of a voice call: where to send, the codec and the number of
/// telephone events.
auto peer_voice_of(const call& call, const sdp_message_t& sdp) {
    const sdp_media_t* voice = find_peer_voice_media(call, sdp);
    return std::tuple{voice ? std::string{media_address(sdp, *voice)} : std::string{}, voice ? media_port(*voice) : 0,
                      choose_voice_format(call, sdp), get_sdp_payload_type(call, sdp)};
}

/// The peer may answer our offer from another address, or with another codec or telephone-event number, than it used
/// before. A held call is silent whatever the answer, and a fax call keeps its description.
void take_voice_answer(call& call, const osip_message_t& response) {
    sip_sdp answer = get_sdp(response).sdp;
    if (call.reinvite == REINVITE_HOLD || !answer || is_hold(*answer) || !call.local_sdp ||
        !find_voice_media(*call.local_sdp))
        return;
    if (!find_peer_voice_media(call, *answer) || !choose_voice_format(call, *answer)) {
        LOG("no match audio codec");
        return line_reinvite_failed(call); // nothing that we offered can be heard
    }
    const bool changed = !call.remote_sdp || peer_voice_of(call, *answer) != peer_voice_of(call, *call.remote_sdp);
    call_set_remote_sdp(call, std::move(answer));
    if (changed)
        redescribe_voice(call);
}

void reinvite_answered(call& call, const osip_message_t& response) {
    LOG("200 response for re-INVITE");
    call.reinvite_transaction = nullptr;
    call.voice_sdp.reset();
    call.ack_cseq = to_int(cseq_of(response));
    if (call.dialog)
        dialog_refresh_target(*call.dialog, response);
    phone_ack(call);
    if (call.reinvite == REINVITE_T38 && call.t38_pending)
        take_t38_answer(call, response);
    else
        take_voice_answer(call, response);
    phone_send_next_reinvite(call);
}

/// The peer has not taken the new description, and the call goes on with the old one.
void reinvite_came_to_nothing(call& call) {
    call.reinvite_transaction = nullptr;
    if (call_return_to_voice(call) && is_heard(call))
        phone_enable_media(call);
}

void reinvite_refused(call& call, int status) {
    call.reinvite_transaction = nullptr;
    line& line = line_of(call);
    const bool in_talk = line.current_call == &call || call.kind == CALL_IN_CONF;
    const bool dialog_is_gone = status == 408 || status == 481;
    if (status != 488 && (in_talk || dialog_is_gone))
        return line_reinvite_failed(call);
    reinvite_came_to_nothing(call);
    if (status == 488 && line.pending_calls.contains(call) && line_takes(line, LNE_INVITE_FAIL)) {
        line_put_first(line, call);
        line_change_state(line, LNE_INVITE_FAIL);
    }
    phone_send_next_reinvite(call);
}

/// The call gave up the INVITE before this answer came, and the far end must learn that nobody takes it.
void answer_without_call(phone& phone, const osip_transaction_t& transaction, const osip_message_t& response) {
    LOG("something very wrong!");
    const bool first = tag_of(request_of(transaction)->to).empty();
    phone_dismiss_answer(phone, response, first ? answer_to::first_invite : answer_to::reinvite);
}

bool may_answer_challenge(call& call, const osip_message_t& response) {
    return is_challenge(response) && call.auth_attempts++ < max_challenges;
}

} // namespace

void ict_status_1xx_received(app& app, osip_transaction_t& transaction, osip_message_t& response) {
    call* call = phone_search_call_by_inv_trans(app.phone, transaction);
    if (response.status_code == 100)
        LOG("100 received!");
    if (phone_cancel_on_progress(app.phone, transaction))
        return;
    const bool rings = response.status_code == 180 || response.status_code == 183;
    ct_session* session = call ? phone_search_ct_session_by_call(*call) : nullptr;
    if (rings && !(session && call_dialog_uac_cmp(*call, response)))
        LOG("Can not find session by dialog uac!");
    if (!call && !phone_search_call_by_reinv_trans(app.phone, transaction))
        LOG("something wrong!");
    if (!call || !rings)
        return;
    if (!session)
        invite_progressed(*call, response);
    else if (take_dialog(*call, response))
        ct_session_raise(*session, CTE_REMOTE_RINGING);
}

void ict_status_2xx_received(app& app, osip_transaction_t& transaction, osip_message_t& response) {
    LOG_CHECKPOINT();
    if (call* calling = phone_search_call_by_inv_trans(app.phone, transaction))
        invite_answered(*calling, response);
    else if (call* changing = phone_search_call_by_reinv_trans(app.phone, transaction))
        reinvite_answered(*changing, response);
    else
        answer_without_call(app.phone, transaction, response);
}

void ict_status_3xx_received(app& app, osip_transaction_t& transaction, osip_message_t& response) {
    const line* line = phone_search_line_by_transaction(app.phone, transaction);
    const osip_contact_t* contact = contact_of(response);
    if (response.status_code == 302 && line && contact && contact->url &&
        line->current_call->redirections < max_redirections)
        follow_redirection(*line->current_call, *contact);
    else
        ict_status_err_received(app, transaction, response);
}

void ict_status_4xx_received(app& app, osip_transaction_t& transaction, osip_message_t& response) {
    if (call* calling = phone_search_call_by_inv_trans(app.phone, transaction)) {
        if (may_answer_challenge(*calling, response) && !phone_invite_with_auth(*calling, transaction, response))
            return invite_refused(*calling, response.status_code);
    } else if (call* changing = phone_search_call_by_reinv_trans(app.phone, transaction)) {
        if (may_answer_challenge(*changing, response) && !phone_reinvite_with_auth(*changing, response))
            return reinvite_refused(*changing, response.status_code);
    }
    ict_status_err_received(app, transaction, response); // finds no call that has moved on to a new transaction
}

void ict_status_err_received(app& app, osip_transaction_t& transaction, osip_message_t& response) {
    LOG_CHECKPOINT();
    if (call* calling = phone_search_call_by_inv_trans(app.phone, transaction))
        invite_refused(*calling, response.status_code);
    else if (call* changing = phone_search_call_by_reinv_trans(app.phone, transaction))
        reinvite_refused(*changing, response.status_code);
}

void invite_transaction_ended(phone& phone, const osip_transaction_t& transaction) {
    // The far end may still answer: a call that it thinks up must be ended, and a re-INVITE's answer acknowledged.
    if (const osip_message_t* invite = request_of(transaction); invite && !transaction_is_answered(transaction))
        rerecv_note_unanswered_invite(phone, *invite);
    if (call* calling = phone_search_call_by_inv_trans(phone, transaction))
        return invite_timed_out(*calling);
    LOG("line not found!");
    if (call* changing = phone_search_call_by_reinv_trans(phone, transaction)) {
        reinvite_came_to_nothing(*changing);
        phone_send_next_reinvite(*changing);
    }
}

} // namespace tipring
