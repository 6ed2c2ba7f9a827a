#include "control/call_end.h"

#include "agent/call_ops.h"
#include "agent/media.h"
#include "control/texts.h"
#include "model/lifetime.h"

namespace tipring {
namespace {

void pending_call_ended(line& line, call& call) {
    const bool missed = call.answer_time == 0;
    if (missed)
        line_send_missed_call(line, call);
    phone_close_media(call);
    if (missed || line.state != LS_HOLDING) // that state records the call itself, and finds it by its phase
        call_destroy(call);
    line_change_state(line, LNE_REFRESH);
}

} // namespace

void line_call_ended(call& call) {
    line& line = line_of(call);
    call.phase = call_phase::ended;
    if (line.current_call == &call)
        line_change_state(line, LNE_CALL_END);
    else if (line.pending_calls.contains(call))
        pending_call_ended(line, call);
    call_destroy(call);
}

void line_drop_call(call& call) {
    phone_hang_up(call);
    line_call_ended(call);
}

bool line_drop_if_unheard(call& call) {
    if (call_has_media(call))
        return false;
    ktimer_rearm(call, 0ms, line_drop_call);
    return true;
}

void line_call_failed(call& call, int status) {
    line& line = line_of(call);
    line.last_failure_status = status;
    phone_hang_up(call);
    phone_close_media(call);
    line_change_state(line, LNE_REMOTE_BUSY);
    call_destroy(call);
}

void line_reinvite_failed(call& call) {
    line& line = line_of(call);
    if (line.current_call != &call || !line_change_state(line, LNE_RETRIEVE_FAIL))
        line_drop_call(call);
}

} // namespace tipring
