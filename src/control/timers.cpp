#include "control/timers.h"

#include "control/ccp.h"
#include "runtime/log.h"

namespace tipring {
namespace {

void raise_if_current(call& call, line_event event) {
    if (line& line = line_of(call); line.current_call == &call)
        line_change_state(line, event);
}

} // namespace

void line_hook_off_timer(line& line) {
    LOG_CHECKPOINT();
    line_change_state(line, LUE_HOOK_OFF);
}

void line_hook_on_timer(line& line) {
    LOG_CHECKPOINT();
    line_change_state(line, LUE_HOOK_ON);
}

void line_hook_flash_timer(line& line) { line_change_state(line, LUE_HOOK_FLASH); }

void line_ct_waiting_timeout(line& line) { line_change_state(line, LNE_CT_WT_TIMEOUT); }

void line_call_end_timeout_timer(line& line) { line_change_state(line, LNE_LOCAL_TIMEOUT); }

void line_incoming_call_noresponse_timeout(call& call) {
    LOG_RED("incoming call no response!");
    raise_if_current(call, LNE_LOCAL_TIMEOUT);
}

void line_incoming_call_noanswer_forward(call& call) { raise_if_current(call, LNE_NOANSWER_FORWARD); }

void lne_caller_drop_call_timer(call& call) { raise_if_current(call, LNE_CALLER_DROP); }

void lne_indication_tone_timer(call& call) {
    if (line_of(call).state == LS_CONNECTED) // where the line rings, this event would end the call
        raise_if_current(call, LNE_LOCAL_TIMEOUT);
}

void line_restart_dialing(line& line) {
    ktimer_set(line, 0ms, line_hook_off_timer);
    ktimer_set(line, 0ms, line_hook_on_timer);
}

void line_announce_return(line& line) { ktimer_rearm(*line.current_call, 500ms, lne_indication_tone_timer); }

void line_state_changed(line& line) {
    if (line.state != LS_CALL_END && line.state != LS_REMOTE_BUSY)
        ktimer_reset(line, line_call_end_timeout_timer);
    if (line.state != LS_CT_WAITING && line.state != LS_DIALING)
        ktimer_reset(line, line_ct_waiting_timeout);
    line_send_state(line);
}

} // namespace tipring
