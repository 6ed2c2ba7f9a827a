/*
 * Answers, refuses, cancels and ends calls, with the phase of the call deciding which message is
 * due. Responses go through the INVITE's transaction and need the phase `offered`; requests are
 * built from the call and sent by the phone. Two lists outlive a single step: a CANCEL that is too
 * early waits in the phone's invites_to_cancel until phone_cancel_on_progress, and a BYE is noted
 * with its account so that phone_bye_with_auth can repeat it when it is challenged.
 */
#include "agent/call_ops.h"

#include "agent/media.h"
#include "agent/offer_answer.h"
#include "agent/resend.h"
#include "agent/send.h"
#include "agent/sipmsg/auth.h"
#include "agent/sipmsg/common.h"
#include "agent/sipmsg/dialog_requests.h"
#include "agent/sipmsg/invite.h"
#include "agent/sipmsg/response.h"
#include "model/lifetime.h"
#include "runtime/log.h"
#include "sip/dialog.h"

namespace tipring {
namespace {

/// How long a cancelled INVITE waits for its final response.
constexpr seconds cancel_limit = 32s;

/// Far more than forking gives: only a flood of answers with fresh tags reaches it, each of which would otherwise keep
/// a BYE under way for the 32 s of its transaction.
constexpr int stray_bye_limit = 32;

int byes_under_way(const phone& phone) {
    int count = 0;
    for (const group& group : phone.groups)
        for (const alias& account : group.accounts)
            count += account.byes.count();
    return count;
}

// Gives null unless the call is still offered and has its INVITE transaction, so phone_connect and
// phone_unanswer send no second answer to a call that is already answered or ended.
sip_message response_to_invite(const call& call, int status) {
    if (call.phase != call_phase::offered || !call.invite_transaction)
        return nullptr;
    return build_call_response(call, *request_of(*call.invite_transaction), status, line_of(call).account);
}

void send_cancel_request(phone& phone, sip_message cancel) {
    if (cancel)
        phone_send_request(phone, std::move(cancel));
    else
        LOG("build cancel message error!");
}

/// A CANCEL that went before the INVITE was heard of could overtake it, or reach the far end while the INVITE is lost
/// and sent again, and the far end would then ring for nobody. So it waits for the first provisional response.
void send_cancel(call& call) {
    LOG_CHECKPOINT();
    osip_transaction_t* invite = call.invite_transaction;
    if (invite && transaction_is_unheard(*invite))
        phone_of(call).invites_to_cancel.push_back(invite);
    else
        send_cancel_request(phone_of(call), build_cancel_msg(call));
    // Set whether the CANCEL has gone or still waits, so that an INVITE of which nothing is heard
    // cannot stay for ever.
    if (invite)
        phone_limit_transaction(phone_of(call), *invite, cancel_limit);
}

void send_bye_request(sip_message bye, contact& number, int challenges) {
    if (!bye)
        LOG("build bye msg error!");
    else if (osip_transaction_t* transaction = phone_send_request(phone_of(number), std::move(bye)))
        account_of(number).byes.push_back({transaction, &number, challenges});
}

void send_bye(call& call) {
    // The far end's answer has to be acknowledged before the dialog is ended, or it would go on
    // repeating the answer.
    phone_ack(call);
    sip_message bye = build_bye_msg(call);
    if (bye)
        set_call_authorization(call, *bye);
    send_bye_request(std::move(bye), call_number(call), 0);
}

} // namespace

sip_message build_call_response(const call& call, const osip_message_t& invite, int status,
                                const alias* contact_account) {
    sip_message response = build_response_msg(invite, phone_of(call), status);
    // All responses within a dialog must bear the same To tag. With another one, the far end would
    // take the response for that of a different dialog.
    if (call.dialog)
        add_to_tag(*response, ztext{call.dialog->local_tag});
    else
        add_to_tag(*response);
    if (contact_account)
        set_contact_by_alias(*response, *contact_account);
    else
        set_contact(*response, group_of(call));
    return response;
}

void phone_connect(call& call) {
    log_stdout("i_sdp_flag: %d phone_connect()\n", call.offer_received);
    // Built first, because response_to_invite demands the phase `offered`, which the call is about
    // to leave.
    sip_message response = response_to_invite(call, 200);
    if (!response)
        return;
    call_set_answered(call);
    if (call.offer_received && !gi_is_stun)
        phone_start_answered_media(call);
    // The key has to be in the local description before that becomes the body of the response.
    if (call.remote_sdp)
        sdp_set_acrypt_key(*call.local_sdp, *call.remote_sdp);
    set_sdp_body(*response, call.local_sdp.get());
    transaction_respond(*call.invite_transaction, std::move(response));
    rerecv_note_invite(phone_of(call), *request_of(*call.invite_transaction));
}

void phone_unanswer(call& call, int status) {
    if (sip_message response = response_to_invite(call, status))
        transaction_respond(*call.invite_transaction, std::move(response));
    // A provisional status such as 180 leaves the call offered, to be answered later; 486 ends it.
    // The phase changes even if no response could be sent.
    if (status >= 200)
        call.phase = call_phase::ended;
}

void forward_process(osip_transaction_t& transaction, const alias& account) {
    sip_message response = build_3xx_msg(*request_of(transaction), account, 302);
    add_to_tag(*response);
    transaction_respond(transaction, std::move(response));
}

void phone_ack(call& call) {
    if (!call.ack_cseq)
        return;
    if (sip_message ack = build_ack_msg(call))
        rerecv_send_ack(phone_of(call), std::move(ack));
    else
        LOG("build ack message error!");
}

// A call that we started and that is not yet answered gets a CANCEL, one offered to us a 486, and
// an answered one a BYE. Since the phase is `ended` afterwards, hanging up twice sends nothing
// more.
void phone_hang_up(call& call) {
    switch (call.phase) {
    case call_phase::calling:
        send_cancel(call);
        break;
    case call_phase::offered:
        phone_unanswer(call, 486);
        break;
    case call_phase::answered:
        send_bye(call);
        break;
    case call_phase::ended:
        break;
    }
    call.phase = call_phase::ended;
}

void phone_bye(call& call) {
    // Comes first, since its messages are built from the call that the next line destroys.
    phone_hang_up(call);
    call_destroy(call);
}

void phone_bye_with_auth(alias& account, const osip_transaction_t& challenged, const osip_message_t& response) {
    // The transaction must be that of a BYE noted with this account, as the result is used without
    // a test.
    const bye_in_progress& bye = *alias_find_bye(account, challenged);
    // The first BYE counts 0 and each repetition one more, so a server that keeps refusing the
    // credentials cannot keep this going beyond max_challenges.
    if (bye.challenges < max_challenges)
        send_bye_request(build_bye_msg_with_auth(*request_of(challenged), response, *bye.number), *bye.number,
                         bye.challenges + 1);
}

// Deals with a positive answer for which no call is waiting. If its dialog belongs to a call in
// use, the ACK is simply sent again. Otherwise a temporary call is made up from the answer,
// acknowledged, and ended with a BYE where that is due.
void phone_dismiss_answer(phone& phone, const osip_message_t& response, answer_to request) {
    if (call* in_use = tag_of(response.to).empty() ? nullptr : phone_search_call_by_dialog_uac(phone, response)) {
        in_use->ack_cseq = to_int(cseq_of(response)); // its dialog has the route set, which the answer need not carry
        return phone_ack(*in_use);
    }
    // In a response to our own request, From still names our side, so it tells which number had
    // called. If no account has that number, the first group lends its first line.
    const alias* owner = phone_search_alias_by_number(phone, user_of(response.from));
    const group& group = owner ? group_of(*owner) : *phone.groups.first();
    call stray{*group.lines.first(), call_phase::answered}; // lends the builders a dialog; the line never has it
    stray.dialog = dialog_as_uac(response);
    stray.ack_cseq = to_int(cseq_of(response));
    if (owner) {
        stray.number = &get_contact_by_dial_digits(*owner, user_of(response.from));
        stray.account = &account_of(*stray.number);
    }
    phone_ack(stray);
    // Only an answer to a first INVITE brings a BYE. Once 32 of them are under way, further
    // answers are still acknowledged but get no BYE.
    if (request == answer_to::first_invite && byes_under_way(phone) < stray_bye_limit)
        send_bye(stray);
}

bool phone_cancel_on_progress(phone& phone, const osip_transaction_t& invite_transaction) {
    // Taken off the list before the CANCEL is sent, so that further provisional responses do not
    // send it again. False means that no CANCEL was waiting for this INVITE.
    if (!phone.invites_to_cancel.remove(invite_transaction))
        return false;
    send_cancel_request(phone, build_cancel_msg(phone, invite_transaction));
    return true;
}

void phone_limit_transaction(phone& phone, osip_transaction_t& transaction, milliseconds limit) {
    // The transaction is killed when the limit runs out.
    ktimer_rearm(app_of(phone).timers, limit, transaction_kill, transaction);
}

} // namespace tipring
