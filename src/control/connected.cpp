#include "control/connected.h"

#include "agent/call_ops.h"
#include "agent/media.h"
#include "agent/mid_call.h"
#include "control/session.h"
#include "control/texts.h"
#include "control/timers.h"
#include "model/lifetime.h"
#include "runtime/log.h"

namespace tipring {
namespace {

void complete_attended_transfer(line& line, call& held) {
    line_let_go(line, held);
    line_ui_cmd(line, "idle");
    line_show_pending_call(line);
    line_transfer_attended(held, line.transfer_target.empty() ? line.current_call->dialled : line.transfer_target);
}

} // namespace

bool on_connected_lue_hook_off(line& line) {
    call& current = *line.current_call;
    if (call* held = line_call_to_transfer(line)) {
        held->transfer = XFER_NONE;
        if (!current.dialled.empty()) { // someone who called us meanwhile is not the target
            complete_attended_transfer(line, *held);
            return true;
        }
    }
    show_idle(line, answered_record(current));
    phone_bye(current);
    return true;
}

bool on_connected_lue_input(line& line) {
    phone_dtmf(*line.current_call, line.ui_input);
    return true;
}

bool on_connected_lue_t38(line& line) { return !line.t38_enabled || call_reinvite(*line.current_call, REINVITE_T38); }

bool on_connected_lne_call_end(line& line) {
    show_call_end(line, answered_record(*line.current_call));
    if (gi_auto_idle != 0ms)
        ktimer_rearm(line, gi_auto_idle, line_call_end_timeout_timer);
    call_destroy(*line.current_call);
    return true;
}

bool on_connected_retrieve_fail(line& line) {
    line_say(line, UI_DEFAULT, {"display CALL END"});
    line_send_record(line, answered_record(*line.current_call));
    line_say(line, UI_DEFAULT, {"bz"});
    line_say(line, UI_OLD, {"REASON CALLEND", "hu"});
    phone_bye(*line.current_call);
    return true;
}

bool on_connected_lne_held(line& line) {
    phone_disable_media(*line.current_call);
    if (gi_lc_music_on_hold)
        line_say(line, UI_DEFAULT, {"music"});
    line_ui_cmd(line, "held");
    return true;
}

bool on_connected_lne_refresh(line& line) {
    show_current_call(line, last_line::open);
    return true;
}

bool on_connected_lne_gen_indication_tone(line& line) {
    line_ui_cmd(line, "tonef5");
    return true;
}

bool on_call_end_lue_hook_flash(line& line) {
    if (on_dial_lue_hold(line))
        return true;
    line_restart_dialing(line);
    return false;
}

} // namespace tipring
