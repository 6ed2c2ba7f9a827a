#include "control/transfer.h"

#include "agent/sipmsg/common.h"
#include "control/call_end.h"
#include "control/hold.h"
#include "control/session.h"
#include "control/texts.h"
#include "control/timers.h"
#include "model/lifetime.h"
#include "runtime/log.h"

namespace tipring {
namespace {

void forget_transfer(line& line) {
    if (call* held = line_call_to_transfer(line))
        held->transfer = XFER_NONE;
}

void mark_for_transfer(line& line, call& held) {
    forget_transfer(line);
    held.transfer = XFER_PENDING;
}

/// Whom the held call is handed to: the number dialled for the consultation, or else the consulted caller's user at
/// the held call's proxy, escaped, so that nothing in that user becomes the target's host, parameters or headers.
std::string consulted_party(const call& held, const call& consultation) {
    if (!consultation.dialled.empty())
        return consultation.dialled;
    const ztext user = consultation.dialog ? user_of(consultation.dialog->remote_uri) : "";
    return user.empty() ? "" : format("<sip:%s@%s>", escape_user(user).c_str(), call_account(held).proxy.c_str());
}

} // namespace

bool on_connected_lue_transfer(line& line) {
    if (gi_old_ui == UI_OLD || !line_hold_current_call(line, list_end::front))
        return false;
    mark_for_transfer(line, *line.pending_calls.first());
    show_dial_tone_on_hold(line);
    line_set_reason(line, "reason: transfer\n");
    return true;
}

bool on_dial_lue_transfer(line& line) {
    call* held = line_first_held_call(line);
    if (held)
        mark_for_transfer(line, *held);
    return held;
}

bool on_ct_dial_lue_input(line& line) {
    line_take_dial_text(line);
    LOG_RED("copy input %s to contact", line.ui_input.c_str());
    line.transfer_target = line.ui_input;
    line_offer_blind_transfer(line);
    return true;
}

bool on_ct_dial_lue_hook_off(line& line) {
    forget_transfer(line);
    return on_dial_lue_hook_off(line);
}

bool on_ct_dial_lue_transfer(line& line) { return gi_old_ui != UI_OLD && on_dialing_lue_transfer(line); }

bool on_ct_waiting_lue_hook_off(line& line) {
    if (call* held = line_call_to_transfer(line)) {
        line_transfer_blind(*held, line.dial_text);
        show_idle(line);
    } else {
        line_ui_cmd(line, "idle");
        line_show_pending_call(line);
    }
    return true;
}

bool on_ct_waiting_lne_ct_wt_timeout(line& line) {
    line_cut_dial_text(line);
    if (!line_place_call(line))
        return false;
    show_connecting(line);
    return true;
}

bool on_dialing_lue_transfer(line& line) {
    call* held = line_call_to_transfer(line);
    return held && line_take_back(line, *held, "reinvite failed!");
}

bool on_remote_busy_lue_transfer(line& line) {
    call* held = line_call_to_transfer(line);
    if (!held)
        LOG("not in transfer mode!");
    return held && line_take_back(line, *held);
}

bool on_idle_lne_local_ring(line& line) {
    LOG_CHECKPOINT();
    line_say(line, UI_DEFAULT, {"rg1", "display TRANSFER FAILED"});
    return true;
}

bool on_local_ringing_lue_hook_on(line& line) {
    if (!call_pick_up(*line.current_call)) {
        ktimer_rearm(*line.current_call, 0ms, line_drop_call); // the user has no other way out of this state
        return false;
    }
    line_say(line, UI_DEFAULT, {"ss", "dial"});
    show_current_call(line, last_line::ended);
    return true;
}

bool on_local_ringing_lne_call_end(line& line) {
    line_say(line, UI_DEFAULT, {"ss"});
    line_say(line, UI_OLD, {"hu"});
    show_idle(line);
    call_destroy(*line.current_call);
    return true;
}

void line_offer_blind_transfer(line& line) {
    line_say(line, UI_DEFAULT, {"ss", "display HANGUP FOR BLNDXFR"});
    line_set_reason(line, "message: HANGUP FOR BLIND TRANSFER\n");
    ktimer_rearm(line, blind_transfer_time, line_ct_waiting_timeout);
}

void line_join_and_leave(line& line, call& held) {
    const call& current = *line.current_call;
    line_say(line, UI_DEFAULT, {"idle"});
    line_show_pending_call(line);
    line_transfer_attended(held, consulted_party(held, current));
}

} // namespace tipring
