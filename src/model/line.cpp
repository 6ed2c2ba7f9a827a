#include "model/line.h"

namespace tipring {
namespace {

bool handset_is_down(const line& line) { return line.state == LS_IDLE || line.state == LS_IDLE_IN_HELD; }

} // namespace

line::line(obj_header& group)
    : obj_header(type_name, &group),
      state(gi_old_ui == UI_CCP && gi_omode == 2 ? LS_START_IN_PROGRESS : LS_IDLE_ERROR) {}

bool line_change_state(line& line, line_event event) { return state_proc_event(*line_state_handle, event, line); }

bool line_takes(const line& line, line_event event) { return state_find_op(*line_state_handle, line.state, event); }

bool line_is_held(const line& line) {
    return line.state == LS_HELD || line.state == LS_HELD_ON_DIALING || line.state == LS_HELD_ON_REMOTE_RINGING;
}

bool line_is_talking(const line& line) {
    return line.state == LS_CONNECTED || line.state == LS_LOCAL_CONF || line_is_held(line);
}

bool line_search_idle(const line& line) {
    return (handset_is_down(line) || (gi_user_type == 2 && line.state == LS_DIAL)) && line_takes(line, LNE_CALL_IN);
}

bool match_idle_line_by_id(const line& line, int number) { return line.number == number && handset_is_down(line); }

bool line_search_error_idle(const line& line) { return line.state == LS_IDLE || line.state == LS_IDLE_ERROR; }

bool line_search_notin_dial(const line& line) { return line.state != LS_DIAL && line.state != LS_DIALING; }

bool line_search_dialog_uac(const line& line, const osip_message_t& response) {
    return line.current_call && call_dialog_uac_cmp(*line.current_call, response);
}

bool line_search_dialog_uas(const line& line, const osip_message_t& request) {
    return line.current_call && call_dialog_uas_cmp(*line.current_call, request);
}

bool line_search_trans_cmp(const line& line, const osip_transaction_t& transaction) {
    return line.current_call && line.current_call->invite_transaction == &transaction;
}

line* line_search_idle2(const owning_klist<line>& lines) {
    line* best = nullptr;
    for (line& line : lines)
        if (line_search_idle(line) && (!best || line.calls_made <= best->calls_made))
            best = &line;
    return best;
}

line* line_search_min_pending(const owning_klist<line>& lines) {
    line* best = nullptr;
    for (line& line : lines)
        if (!best || line.pending_calls.count() < best->pending_calls.count())
            best = &line;
    return best;
}

line* get_idle_line(const owning_klist<line>& lines) {
    return lines.search([](const line& line) { return line.state == LS_IDLE; });
}

void line_let_go(line& line, call& call) {
    if (line.current_call == &call)
        line.current_call = nullptr;
    line.pending_calls.remove(call);
    call.transfer = XFER_NONE;
}

void line_make_current(line& line, call& call) {
    line_let_go(line, call);
    assert(!line.current_call);
    line.current_call = &call;
}

void line_make_pending(line& line, call& call, call_kind kind, list_end end) {
    line_let_go(line, call);
    call.kind = kind;
    if (end == list_end::front)
        line.pending_calls.push(&call);
    else
        line.pending_calls.push_back(&call);
}

void line_put_first(line& line, call& call) {
    if (line.pending_calls.remove(call))
        line.pending_calls.push(&call);
}

void line_replace_call(line& line, call& old, call& successor) {
    successor.kind = old.kind;
    successor.transfer = std::exchange(old.transfer, XFER_NONE);
    if (line.current_call == &old)
        line.current_call = &successor;
    else
        line.pending_calls.replace(old, &successor);
}

call* line_first_held_call(const line& line) {
    return line.pending_calls.search([](const call& call) { return call.phase == call_phase::answered; });
}

call* line_call_to_transfer(const line& line) {
    return line.pending_calls.search([](const call& call) { return call.transfer == XFER_PENDING; });
}

} // namespace tipring
