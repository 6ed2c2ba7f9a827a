#include "control/hold.h"

#include "agent/call_ops.h"
#include "agent/media.h"
#include "agent/mid_call.h"
#include "control/call_end.h"
#include "control/session.h"
#include "control/texts.h"
#include "control/timers.h"
#include "model/lifetime.h"
#include "runtime/log.h"

namespace tipring {
namespace {

bool selects_by_number(const line& line) { return gi_pending_lbc && line.pending_selector != 0; }

/// The number that the line's pending selector names.
contact* get_contact_by_id(const line& line) {
    if (!gi_mul_svr)
        return line.account ? alias_get_contact_by_id(*line.account, line.pending_selector - 1) : nullptr;
    const alias* account = group_get_alias_by_id(group_of(line), line.pending_selector + 1);
    return account ? account->numbers.first() : nullptr;
}

constexpr auto pending_call_contact_cmp = call_contact_cmp;

bool pending_call_callid_cmp(const call& call, std::string_view chosen) {
    return chosen.starts_with(call_get_call_id(call));
}

call* choose_pending_call(line& line) {
    const contact* number = selects_by_number(line) ? get_contact_by_id(line) : nullptr;
    if (!number)
        return line.pending_calls.first();
    line.pending_selector = 0;
    return line.chosen_call_id.empty() ? line.pending_calls.search(pending_call_contact_cmp, *number)
                                       : line_take_chosen_call(line);
}

/// Whether a flash that has just held a call goes on to take another back.
bool has_call_to_swap_to(const line& line, const call& held, const contact* selected) {
    if (!selected)
        return line.pending_calls.count() == gi_max_pending_call;
    const int others = selected->active_calls - (held.number == selected ? 1 : 0);
    return others > 0 && (!gi_cs_phone || !line.chosen_call_id.empty());
}

bool end_held_call(line& line, call& call) {
    show_call_end(line, answered_record(call));
    ktimer_rearm(line, call_end_time, line_call_end_timeout_timer);
    call_destroy(call);
    return true;
}

} // namespace

bool on_connected_lue_hold(line& line) {
    if (!line_hold_current_call(line))
        return false;
    line_say(line, UI_DEFAULT, {"LED:ON", "display HOLDING", "ss"});
    line_set_reason(line, format("number: %s", line.dial_text.c_str()));
    return true;
}

bool on_connected_lue_hook_flash(line& line) {
    const call& held = *line.current_call;
    const contact* selected = selects_by_number(line) ? get_contact_by_id(line) : nullptr;
    if ((selects_by_number(line) && !selected) || !line_hold_current_call(line))
        return false;
    if (has_call_to_swap_to(line, held, selected)) {
        ktimer_set(line, 0ms, line_hook_flash_timer);
        return true;
    }
    line.flash_flag = true;
    show_dial_tone_on_hold(line);
    line_set_reason(line, "reason: hold\n");
    if (gi_mul_svr || gi_mul_num)
        line_show_pending_call(line);
    return true;
}

bool on_dial_lue_hold(line& line) {
    call* call = gi_old_ui == UI_OLD ? nullptr : choose_pending_call(line);
    return call && line_take_back(line, *call);
}

bool on_dial_lne_retrieve(line& line) {
    phone_enable_media(*line.current_call);
    line_ui_cmd(line, "ss");
    show_current_call(line, last_line::open);
    line_announce_return(line);
    return true;
}

bool on_idle_lue_retrieve(line& line) {
    line_ui_cmd(line, "dial");
    return on_dial_lue_hold(line);
}

bool on_holding_lue_hold(line& line) {
    call* call = gi_old_ui == UI_OLD ? nullptr : line.pending_calls.last();
    return call && line_take_back(line, *call);
}

bool on_holding_lue_hook_flash(line& line) {
    if (gi_old_ui == UI_OLD)
        return false;
    line_say(line, UI_DEFAULT, {"dial", "dl"});
    line_set_reason(line, "reason: hold\n");
    return true;
}

bool on_holding_lue_input(line& line) { return gi_dial_on_hold && on_dial_lue_input(line); }

bool on_holding_lne_refresh(line& line) {
    call* ended = line_ended_pending_call(line);
    return ended && end_held_call(line, *ended);
}

bool on_holding_lne_retrieve(line& line) {
    LOG_RED("line handle retrieve");
    line_ui_cmd(line, "ss");
    line_say(line, UI_DEFAULT, {callstate_text(line)});
    line_say(line, UI_CCP, {format("CONNECTED\nreason: retrieve\n%s\n", call_details(line).c_str())});
    report_used_alias_state(line, "USED");
    phone_enable_media(*line.current_call);
    return true;
}

bool on_held_lue_hook_off(line& line) {
    call& call = *line.current_call;
    show_idle(line, answered_record(call));
    if (ct_session* session = phone_search_ct_session_by_call(call)) {
        line_let_go(line, call); // the session ends it
        ct_session_raise(*session, CTE_FIRST_CALL_END);
    } else {
        phone_bye(call);
    }
    return true;
}

bool on_held_lne_retrieve(line& line) {
    LOG("line handle retrieve");
    line_say(line, UI_DEFAULT, {"ss"});
    line_set_reason(line, call_details(line) + '\n');
    phone_enable_media(*line.current_call);
    line_ui_cmd(line, "retrieved");
    line_show_pending_call(line);
    return true;
}

bool on_held_lne_call_end(line& line) { return end_held_call(line, *line.current_call); }

bool call_reinvite(call& call, reinvite_kind kind) {
    if (phone_reinvite(call, kind))
        return true;
    LOG("reinvite failed!");
    return false;
}

bool line_hold_current_call(line& line, list_end end) {
    if (!call_reinvite(*line.current_call, REINVITE_HOLD))
        return false;
    line_make_pending(line, *line.current_call, CALL_HELD, end);
    return true;
}

bool call_pick_up(call& call, const char* failure) {
    if (call.phase == call_phase::offered) {
        if (line_drop_if_unheard(call))
            return false;
        phone_connect(call);
        return true;
    }
    if (phone_reinvite(call, REINVITE_RETRIEVE))
        return true;
    LOG("%s", failure);
    line_drop_if_unheard(call);
    return false;
}

bool line_take_back(line& line, call& call, const char* failure) {
    if (!call_pick_up(call, failure)) {
        line_put_first(line, call);
        return false;
    }
    if (line.current_call)
        phone_cancel(*line.current_call);
    line_make_current(line, call);
    line_say(line, UI_DEFAULT, {"ss"});
    show_current_call(line, last_line::ended);
    return true;
}

call* line_take_chosen_call(line& line) {
    call* call = line.pending_calls.search(pending_call_callid_cmp, line.chosen_call_id);
    if (call)
        line.chosen_call_id.clear();
    return call;
}

call* line_ended_pending_call(const line& line) {
    return line.pending_calls.search([](const call& call) { return call.phase == call_phase::ended; });
}

} // namespace tipring
