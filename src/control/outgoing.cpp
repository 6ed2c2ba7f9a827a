/*
 * Carries an outgoing call from the first sign of the far side to its answer, failure or
 * abandonment. Answer handlers acknowledge the call, then set up or restart its audio, then show
 * it as connected. Timeouts and failures show their texts, send a record and start the timer for
 * the end of the call. Giving up also ends the call and, with a party held for transfer, refers
 * that party to the number that was being called.
 */
#include "control/outgoing.h"

#include "agent/call_ops.h"
#include "agent/media.h"
#include "control/call_end.h"
#include "control/session.h"
#include "control/texts.h"
#include "control/timers.h"

namespace tipring {
namespace {

// Needs a current call. The ring limit is stopped first, so that it cannot drop a call that has
// just been answered; the call is returned for the caller to set up its media.
call& acknowledge_answer(line& line) {
    call& call = *line.current_call;
    ktimer_reset(call, lne_caller_drop_call_timer);
    phone_ack(call);
    if (!line_call_to_transfer(line)) // a consultation that cannot be heard can still hand the held party over
        line_drop_if_unheard(call);
    return call;
}

bool goes_to_fax(const call& call) { return line_of(call).t38_enabled && call.t38_pending; }

/// The answer may name another address or codec than the early media did.
void restart_media(call& call) {
    // The channel is given its new parameters between the stop and the start, so audio does not
    // run while they change.
    phone_disable_media(call);
    if (goes_to_fax(call))
        phone_set_t38_channel_info(call, 1);
    else
        phone_set_channel_info(call);
    phone_enable_media(call);
}

bool show_answered(line& line) {
    // Cleared only here, after the media is set up: on_remote_ringing_lne_remote_answer still
    // reads early_media to choose between a restart and a first start.
    line.current_call->early_media = false;
    call_set_answered(*line.current_call);
    line_say(line, UI_DEFAULT, {"ss", callstate_text(line)});
    line_set_reason(line, call_details(line) + '\n');
    show_pending_unless_old(line);
    line_say(line, UI_DEFAULT, {"CONNECTED"});
    report_used_alias_state(line, "USED");
    return true;
}

bool time_out(line& line, ui_texts texts) {
    line_say(line, UI_DEFAULT, texts);
    line_say(line, UI_OLD, {"REASON CALLEND", "hu"});
    line_set_reason(line, "reason: TIME OUT\n");
    // The record is made from the line's call, so it has to go out before that call is ended.
    line_send_record(line, unanswered_record(line, direction::outgoing));
    line_end_current_call(line);
    ktimer_rearm(line, call_end_time, line_call_end_timeout_timer);
    return true;
}

// Unlike time_out, this sends no BYE, as the far side has already turned the call down. reason_end
// decides only whether the reason line closes with a newline.
bool fail(line& line, ui_texts texts, last_line reason_end) {
    line_say(line, UI_DEFAULT, texts);
    line_say(line, UI_OLD, {"REASON LINEBUSY", "hu"});
    line_set_reason(line, format(reason_end == last_line::ended ? "reason: %s\n" : "reason: %s", busy_display(line)));
    ktimer_rearm(line, call_end_time, line_call_end_timeout_timer);
    return true;
}

bool fail_after_progress(line& line, last_line reason_end) {
    fail(line, {"bz", display(busy_display(line))}, reason_end);
    line_send_record(line, unanswered_record(line, direction::outgoing));
    return true;
}

/// Giving up a consultation call sends the held party to its target instead.
bool abandon(line& line) {
    // Copied before the call ends, because the number is needed afterwards. With A held and 205
    // being called, giving up ends the call to 205 and refers A to 205. If no call was placed yet,
    // the entered text is the target.
    const std::string target = line.current_call ? line.current_call->dialled : line.dial_text;
    line_end_current_call(line);
    if (call* held = line_call_to_transfer(line); held && line_transfer_blind(*held, target))
        line_show_pending_call(line);
    return true;
}

} // namespace

// Adds the ring limit to the plain ringing handler. A call that went through LS_REMOTE_IN_PROG
// already has its limit running, so the plain handler does for it.
bool on_dialing_lne_remote_ringing(line& line) {
    on_remote_in_prog_lne_remote_ringing(line);
    call_limit_ringing(*line.current_call);
    return true;
}

bool on_dialing_lne_remote_in_prog(line& line) {
    call& call = *line.current_call;
    // With gi_virtual_rb_tone set, the audio sent before the answer is left unused and early_media
    // is not set here.
    if (!gi_virtual_rb_tone) {
        call.early_media = true;
        line_ui_cmd(line, "ss");
        phone_init_media(call, format_from::remote_sdp);
    }
    call_limit_ringing(call);
    return true;
}

bool on_remote_in_prog_lne_remote_ringing(line& line) {
    if (gi_old_ui != UI_CCP)
        line_ui_cmd(line, "wt");
    return true;
}

bool on_dialing_lne_remote_answer(line& line) {
    phone_init_media(acknowledge_answer(line), format_from::remote_sdp);
    return show_answered(line);
}

bool on_remote_ringing_lne_remote_answer(line& line) {
    call& call = acknowledge_answer(line);
    // Audio that already runs must be restarted, not started a second time. Otherwise this is the
    // first start, as fax or as speech.
    if (call.early_media)
        restart_media(call);
    else if (goes_to_fax(call))
        phone_init_t38_media(call, format_from::remote_sdp, 1);
    else
        phone_init_media(call, format_from::remote_sdp);
    return show_answered(line);
}

bool on_remote_in_prog_lne_remote_answer(line& line) {
    restart_media(acknowledge_answer(line));
    return show_answered(line);
}

bool on_dialing_lne_held(line& line) {
    acknowledge_answer(line);
    return true;
}

bool on_dialing_lne_timeout(line& line) { return time_out(line, {"display CALL END", "bz"}); }

bool on_remote_in_prog_lne_timeout(line& line) { return time_out(line, {"bz", "display CALL END"}); }

bool on_dialing_lne_remote_busy(line& line) {
    fail(line, {display(busy_display(line)), "bz"}, last_line::ended);
    // A record without a number is sent only to UI_CCP, and left out for the others.
    if (const call_record record = unanswered_record(line, direction::outgoing);
        !record.number.empty() || gi_old_ui == UI_CCP)
        line_send_record(line, record);
    return true;
}

bool on_remote_ringing_lne_remote_busy(line& line) { return fail_after_progress(line, last_line::open); }

bool on_remote_in_prog_lne_remote_busy(line& line) { return fail_after_progress(line, last_line::ended); }

bool on_dialing_lue_hook_off(line& line) {
    if (gi_old_ui == UI_DEFAULT)
        show_idle(line);
    line_send_record(line, unanswered_record(line, direction::outgoing));
    return abandon(line);
}

bool on_remote_ringing_lue_hook_off(line& line) {
    // The record is built before abandon ends the call it describes.
    show_idle(line, unanswered_record(line, direction::outgoing));
    return abandon(line);
}

bool on_dialing_lue_hook_flash(line& line) {
    line_restart_dialing(line);
    return true;
}

bool on_remote_busy_lne_local_timeout(line& line) {
    show_idle(line);
    return true;
}

// A limit of zero means that the call may ring without end. A second progress report starts the
// time afresh: with 30 s, ringing at second 2 and progress at second 5, the call is dropped at
// second 35.
void call_limit_ringing(call& call) {
    if (gi_caller_drop_call_exp != 0ms)
        ktimer_rearm(call, gi_caller_drop_call_exp, lne_caller_drop_call_timer);
}

void line_end_current_call(line& line) {
    if (line.current_call)
        phone_bye(*line.current_call);
}

// A call whose phase is still calling is reported as failed, with status 0; in a later phase it is
// dropped as an existing call.
void lne_bye(line& line) {
    if (call* call = line.current_call)
        call->phase == call_phase::calling ? line_call_failed(*call, 0) : line_drop_call(*call);
}

} // namespace tipring
