#include "control/dispatch.h"

#include "agent/call_ops.h"
#include "control/call_end.h"
#include "runtime/log.h"

namespace tipring {
namespace {

/// Carries a command out on the first pending call. When that is a held one, the command changes nothing; one that
/// would answer a call that can never be heard ends that call instead.
bool dispatch(line& line, bool (*command)(tipring::line&, call&), bool answers = true) {
    call* first = line.pending_calls.first();
    if (!first) {
        LOG("No pending call");
        return false;
    }
    if (first->kind != CALL_WAITING)
        return true;
    return !(answers && line_drop_if_unheard(*first)) && command(line, *first);
}

void dispatching_holding(call& answered) {
    line& line = line_of(answered);
    if (line.pending_calls.empty())
        LOG("No pending call");
    if (answered.kind != CALL_WAITING || !line.pending_calls.contains(answered) ||
        !call_reinvite(answered, REINVITE_HOLD))
        return;
    answered.kind = CALL_HELD;
    if (line.state == LS_CONNECTED)
        on_connected_lne_refresh(line);
}

bool keep_hold(line&, call& waiting) {
    phone_connect(waiting);
    ktimer_rearm(waiting, 100ms, dispatching_holding);
    return true;
}

bool keep_reject(line&, call& waiting) {
    phone_bye(waiting);
    return true;
}

bool answer(line& line, call& waiting) {
    line_make_current(line, waiting);
    phone_connect(waiting);
    return on_connected_lne_refresh(line);
}

bool drop_answer(line& line, call& waiting) {
    phone_bye(*line.current_call);
    return answer(line, waiting);
}

bool hold_answer(line& line, call& waiting) { return line_hold_current_call(line) && answer(line, waiting); }

} // namespace

bool on_connected_dispatching_keep_hold(line& line) { return dispatch(line, keep_hold); }

bool on_connected_dispatching_keep_reject(line& line) { return dispatch(line, keep_reject, false); }

bool on_connected_dispatching_drop_answer(line& line) { return dispatch(line, drop_answer); }

bool on_connected_dispatching_hold_answer(line& line) { return dispatch(line, hold_answer); }

} // namespace tipring
