/*
 * Follows a call transfer until its outcome is known, as the party being transferred or as the one
 * that asked for it. A session ties a first call to an optional second one, and its events pass
 * through ct_session_raise, which runs the tables and, at CT_END, schedules the release. As
 * transferee, the second call goes to the target and takes the first call's place once answered.
 * As transferor, the first call is the party sent away, which comes back if the transfer fails. A
 * call still named by the session at release is ended with it, so handlers take out the calls that
 * are to live on.
 */
#include "control/session.h"

#include "agent/call_ops.h"
#include "agent/dial.h"
#include "agent/media.h"
#include "agent/mid_call.h"
#include "agent/send.h"
#include "agent/sipmsg/dialog_requests.h"
#include "control/call_end.h"
#include "control/texts.h"
#include "runtime/log.h"

namespace tipring {
namespace {

// An ended session stays this long before the release timer ends what it still holds, which gives
// the far side time to end the first call itself.
constexpr seconds release_delay = 2s;
// The NOTIFY that closes a transfer carries one of these status lines, which tells the transferor
// whether the target was reached.
constexpr std::string_view sipfrag_done = "SIP/2.0 200 OK\r\n";
constexpr std::string_view sipfrag_failed = "SIP/2.0 480 Remote Busy\r\n";

void end_second_call(ct_session& session) {
    if (session.second_call)
        phone_bye(*session.second_call);
}

void ct_session_release_timer(ct_session& session) {
    LOG_CHECKPOINT();
    // The pointer is emptied before the call is dropped, so the session no longer names a call
    // that is going away.
    if (call* first = std::exchange(session.first_call, nullptr))
        line_drop_call(*first);
    end_second_call(session);
    // Timers go before the session does, so none can fire for a removed object. Nothing may use
    // the session after the remove.
    ktimer_reset_all(session);
    line_of(session).ct_sessions.remove(session);
}

void first_call_lost_timer(ct_session& session) { ct_session_raise(session, CTE_FIRST_CALL_END); }

// Without news in time, each role takes the worst case: the transferor acts as if told of a
// failure and gets its party back, and the transferee treats the target as failed with 408, the
// SIP status for a request timeout.
void silence_timer(ct_session& session) {
    if (session.role == CT_ROLE_TRANSFEROR)
        ct_session_raise(session, CTE_NOTIFY_FAILED);
    else
        ct_session_target_failed(session, 408);
}

ct_session& ct_session_create(ct_role role, call& first, call* second) {
    line& line = line_of(first);
    auto created = obj_create<ct_session>(line, role, first, second, first_call_lost_timer);
    // The list takes over the object, so the code goes on with the reference it returns; created
    // is empty after the move.
    ct_session& session = role == CT_ROLE_TRANSFEROR ? line.ct_sessions.push_back(std::move(created))
                                                     : line.ct_sessions.push(std::move(created));
    ct_session_heard(session);
    return session;
}

// As transferee

bool is_on_line(const call& call) {
    return line_of(call).current_call == &call || line_of(call).pending_calls.contains(call);
}

// The state is terminated at once, so this is the one report the transferor gets for its REFER. If
// it cannot be built or sent, that is logged and the transfer goes on.
void notify(call& first, std::string_view sipfrag) {
    if (!phone_send_request(phone_of(first), build_notify_msg(first, "refer", "terminated", sipfrag)))
        LOG("build notify message error!");
}

/// Gives a call the audio that its place on the line calls for.
void restore_audio(call& call) {
    const line& line = line_of(call);
    // A waiting call matches neither case and stays silent, as does a current call while the line
    // is in a state other than LS_CONNECTED.
    if (call.kind == CALL_IN_CONF)
        phone_enable_media_conf(call);
    else if (line.current_call == &call && line.state == LS_CONNECTED)
        phone_enable_media(call);
}

// Gives the new call the exact place of the old one: conference member, current call or waiting
// call. The old call is not ended here; it stays in the session until the release.
void put_in_place_of(call& first, call& second) {
    line& line = line_of(first);
    if (first.kind == CALL_IN_CONF || (line.current_call == &first && line.state == LS_CONNECTED))
        phone_disable_media(first); // taken back meanwhile, and the transferor is to hear nothing more
    line_replace_call(line, first, second);
    // Asked after the replacement, since that is when the new call has its place on the line.
    const bool is_current = line.current_call == &second;
    const bool is_heard = is_current && line.state == LS_CONNECTED;
    // Audio starts only where the user is to hear it. If the old call was waiting, the new one is
    // set up with its audio left off and then gets a hold re-INVITE, because its party has just
    // answered a live call.
    phone_init_media(second, format_from::remote_sdp, is_heard ? afterwards::enable : afterwards::leave);
    if (second.kind == CALL_IN_CONF)
        phone_enable_media_conf(second);
    else if (!is_current)
        phone_reinvite(second, REINVITE_HOLD);
    else if (line_is_held(line))
        line_change_state(line, LNE_RETRIEVE);
    line_change_state(line, LNE_REFRESH);
}

bool on_ct_connecting_remote_ringing(ct_session&) {
    LOG_CHECKPOINT();
    return true;
}

/// The call with the transferor goes on, and leaves the session.
void give_first_call_back(ct_session& session) {
    // Taking the call out of the session keeps it alive: ct_session_release_timer drops whatever
    // first_call still points to.
    if (call* first = std::exchange(session.first_call, nullptr)) {
        notify(*first, sipfrag_failed);
        restore_audio(*first);
    }
}

bool on_ct_connecting_remote_busy(ct_session& session) {
    LOG_CHECKPOINT();
    if (!session.first_call)
        LOG("first_call is null!");
    give_first_call_back(session);
    return true;
}

bool on_ct_remote_ringing_remote_answer(ct_session& session) {
    LOG_CHECKPOINT();
    if (!session.first_call)
        LOG("first call is null!");
    else if (!session.second_call)
        LOG("second call is null!");
    // The answer may have no call left to take the place of, or no gateway session, which a restart takes away.
    if (!session.first_call || !session.second_call || !is_on_line(*session.first_call) ||
        !call_has_media(*session.second_call)) {
        // An answer has to be acknowledged even when it comes too late, and only then is the
        // unwanted call ended.
        if (session.second_call)
            phone_ack(*session.second_call);
        end_second_call(session);
        give_first_call_back(session);
        return true;
    }
    // The second call leaves the session because it lives on as the line's call. The first stays
    // in it, so the release drops it if the transferor has not hung up by then.
    call& second = *std::exchange(session.second_call, nullptr);
    notify(*session.first_call, sipfrag_done);
    phone_ack(second);
    put_in_place_of(*session.first_call, second);
    return true;
}

// The transferor has gone before the target answered, so the call to the target has lost its
// purpose and is ended.
bool on_ct_connecting_first_call_end(ct_session& session) {
    LOG_CHECKPOINT();
    if (!session.second_call)
        LOG("second call is null!");
    end_second_call(session);
    return true;
}

/// After the target has rung, the call with the transferor ends too.
bool on_ct_remote_ringing_remote_busy(ct_session& session) {
    LOG_CHECKPOINT();
    // If the first call is gone or no longer on the line, there is nothing to show the user, and
    // the simpler handling for a target that never rang is enough.
    if (!session.first_call || !is_on_line(*session.first_call))
        return on_ct_connecting_remote_busy(session);
    line& line = line_of(session);
    call& first = *session.first_call;
    if (session.second_call && session.second_call->dialog)
        line_ui_cmd(line, format("REPLACE %s", call_get_user_name(*session.second_call).c_str()));
    notify(first, sipfrag_failed);
    // The first call is still in the session, so this release drops it without the usual delay.
    ktimer_set(session, 0ms, ct_session_release_timer);
    // The line is disturbed only if the transfer is about what it shows. The call is let go only
    // after the line has accepted the event, so a state without a matching row keeps it.
    const bool concerns_line = line.current_call == &first || line.state == LS_HOLDING;
    if (concerns_line && line_change_state(line, LNE_REMOTE_BUSY))
        line_let_go(line, first);
    return true;
}

constexpr auto on_ct_connecting_remote_answer = on_ct_remote_ringing_remote_answer;
constexpr auto on_ct_remote_ringing_first_call_end = on_ct_connecting_first_call_end;

// As transferor

bool on_ct_waiting_refer_response_success(ct_session&) {
    LOG_CHECKPOINT();
    return true;
}

// The party has reached its target, so the call with it is over. A consultation call that is still
// up is left to the release timer.
bool on_ct_waiting_notify_success(ct_session& session) {
    LOG_CHECKPOINT();
    if (call* first = std::exchange(session.first_call, nullptr))
        phone_bye(*first);
    else
        LOG("no first call!");
    return true;
}

/// The party that was to be transferred comes back: ringing if the line is idle, else as a held call.
bool on_ct_waiting_notify_failed(ct_session& session) {
    LOG_CHECKPOINT();
    line& line = line_of(session);
    call* first = std::exchange(session.first_call, nullptr);
    end_second_call(session);
    if (!first) {
        LOG("no first call!");
        return true;
    }
    // Asked before the call gets its place, because that place depends on the answer. In mode 2,
    // LS_IDLE has a row for this event, so the party becomes current and rings; a line that does
    // not take it gets the party as a held call and a refresh.
    if (line_takes(line, LNE_LOCAL_RING)) {
        line_make_current(line, *first);
        line_change_state(line, LNE_LOCAL_RING);
    } else {
        line_make_pending(line, *first, CALL_HELD);
        line_change_state(line, LNE_REFRESH);
    }
    return true;
}

bool on_ct_waiting_notify_first_call_end(ct_session&) {
    LOG_CHECKPOINT();
    return true;
}

// The transfer is still open when the consultation call ends, so the rows for CTE_SECOND_CALL_END
// keep the state and go on waiting for the first call's news.
bool on_ct_waiting_notify_second_call_end(ct_session& session) {
    LOG_CHECKPOINT();
    end_second_call(session);
    return true;
}

// A NOTIFY can overtake the response to the REFER, so the result is handled the same way while
// that response is still awaited.
constexpr auto on_ct_waiting_refer_response_failed = on_ct_waiting_notify_failed;
constexpr auto on_ct_waiting_refer_response_notify_failed = on_ct_waiting_notify_failed;
constexpr auto on_ct_waiting_refer_response_notify_success = on_ct_waiting_notify_success;

void refer_failed_timer(ct_session& session) { ct_session_raise(session, CTE_REFER_FAILED); }

// clang-format off
constexpr state_op<ct_session> ct_connecting_ops[] = {
    {CTE_REMOTE_RINGING, on_ct_connecting_remote_ringing, CT_REMOTE_RINGING},
    {CTE_REMOTE_BUSY,    on_ct_connecting_remote_busy,    CT_END},
    {CTE_REMOTE_ANSWER,  on_ct_connecting_remote_answer,  CT_END},
    {CTE_FIRST_CALL_END, on_ct_connecting_first_call_end, CT_END},
};

constexpr state_op<ct_session> ct_remote_ringing_ops[] = {
    {CTE_REMOTE_ANSWER,  on_ct_remote_ringing_remote_answer,  CT_END},
    {CTE_FIRST_CALL_END, on_ct_remote_ringing_first_call_end, CT_END},
    {CTE_REMOTE_BUSY,    on_ct_remote_ringing_remote_busy,    CT_END},
};

constexpr state_op<ct_session> ct_waiting_refer_response_ops[] = {
    {CTE_REFER_SUCCESS,   on_ct_waiting_refer_response_success,        CT_WAITING_NOTIFY},
    {CTE_REFER_FAILED,    on_ct_waiting_refer_response_failed,         CT_END},
    {CTE_NOTIFY_SUCCESS,  on_ct_waiting_refer_response_notify_success, CT_END},
    {CTE_NOTIFY_FAILED,   on_ct_waiting_refer_response_notify_failed,  CT_END},
    {CTE_FIRST_CALL_END,  on_ct_waiting_notify_first_call_end,         CT_END},
    {CTE_SECOND_CALL_END, on_ct_waiting_notify_second_call_end,        CT_WAITING_REFER_RESPONSE},
};

constexpr state_op<ct_session> ct_waiting_notify_ops[] = {
    {CTE_NOTIFY_SUCCESS,  on_ct_waiting_notify_success,         CT_END},
    {CTE_NOTIFY_FAILED,   on_ct_waiting_notify_failed,          CT_END},
    {CTE_FIRST_CALL_END,  on_ct_waiting_notify_first_call_end,  CT_END},
    {CTE_SECOND_CALL_END, on_ct_waiting_notify_second_call_end, CT_WAITING_NOTIFY},
    {CTE_REMOTE_BUSY,     on_ct_waiting_notify_second_call_end, CT_END},
};

// CT_END has no table and the handle names no other to fall back on, so late events find no
// handler while the session waits for its release.
constexpr state_entry<ct_session> ct_session_state_entry[] = {
    {CT_CONNECTING,             ct_connecting_ops},
    {CT_REMOTE_RINGING,         ct_remote_ringing_ops},
    {CT_WAITING_REFER_RESPONSE, ct_waiting_refer_response_ops},
    {CT_WAITING_NOTIFY,         ct_waiting_notify_ops},
};
// clang-format on

} // namespace

constexpr state_handle<ct_session> ct_session_state_handle{ct_session_state_entry};

// Clears an earlier mark such as XFER_CONF_REFER first. If the REFER fails, the call goes back to
// the front of the line's calls and no session is made; if it succeeds, the line gives the call up
// and the session alone follows it.
bool line_transfer_blind(call& held, const std::string& target) {
    line& line = line_of(held);
    held.transfer = XFER_NONE;
    if (!phone_refer(held, target)) {
        line_put_first(line, held);
        return false;
    }
    line_let_go(line, held);
    ct_session_create(CT_ROLE_TRANSFEROR, held, nullptr);
    return true;
}

// Needs a current call, which is the consultation. Both calls leave the line before the REFER is
// sent.
void line_transfer_attended(call& held, const std::string& target) {
    line& line = line_of(held);
    call& consultation = *line.current_call;
    line_let_go(line, held);
    line_let_go(line, consultation);
    ct_session& session = ct_session_create(CT_ROLE_TRANSFEROR, held, &consultation);
    // A failure is raised through a timer and not on the spot, so the caller can finish its own
    // state change first. The party then comes back to a line that has settled.
    if (!phone_refer(held, target, &consultation))
        ktimer_set(session, 0ms, refer_failed_timer);
}

bool line_accept_transfer(call& first, ztext refer_to) {
    // A call can take part in one transfer at a time, so a further REFER is refused while a
    // session still has it.
    if (phone_search_ct_session_by_call(first))
        return false;
    call* second = phone_transfer_invite(first, refer_to);
    if (second)
        ct_session_create(CT_ROLE_TRANSFEREE, first, second);
    else
        restore_audio(first);
    return second;
}

// The release is scheduled only when this event brought the session to CT_END. The silence timer
// is stopped there, and ct_session_heard does not start it again for an ended session.
void ct_session_raise(ct_session& session, ct_event event) {
    if (state_proc_event(ct_session_state_handle, event, session) && session.state == CT_END) {
        ktimer_reset(session, silence_timer);
        ktimer_set(session, release_delay, ct_session_release_timer);
    }
    ct_session_heard(session);
}

// An event that changes nothing still counts as news and gives the other side the full time again.
void ct_session_heard(ct_session& session) {
    if (session.state != CT_END)
        ktimer_rearm(session, unanswer_exp, silence_timer);
}

void ct_session_target_failed(ct_session& session, int status) {
    // Stored before the event is raised, so the handlers that it runs already find the status on
    // the line.
    line_of(session).last_failure_status = status;
    ct_session_raise(session, CTE_REMOTE_BUSY);
    // on_ct_connecting_remote_busy deals with the first call only, so the call to the target is
    // ended here.
    end_second_call(session);
}

} // namespace tipring
