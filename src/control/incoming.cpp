#include "control/incoming.h"

#include "agent/call_ops.h"
#include "agent/media.h"
#include "control/call_end.h"
#include "control/hold.h"
#include "control/texts.h"
#include "control/timers.h"
#include "model/lifetime.h"
#include "runtime/log.h"

namespace tipring {
namespace {

std::string caller_text(const line& line) {
    const auto id = get_line_id(line);
    const std::string number = line_get_user_name(line);
    const std::string id_text = id ? format("#%d%s", *id, number.c_str()) : number;
    return format("ci(%s,%s)", id_text.substr(0, 127).c_str(), line_get_display_name(line).c_str());
}

std::string ring_text(const line& line) {
    if (gi_cs_phone)
        return format("rg%d %s", line.ring_pattern, printable(call_get_call_id(*line.current_call)).c_str());
    return format("rg%d", line.ring_pattern);
}

bool forwards_on_no_answer(const alias* account) {
    return account && (account->forward == FWD_NOANSWER || account->forward == FWD_BUSY_NOANSWER) &&
           !account->forward_number.empty();
}

void stop_ringing_timers(call& call) {
    ktimer_reset(call, line_incoming_call_noresponse_timeout);
    ktimer_reset(call, line_incoming_call_noanswer_forward);
}

void show_ringing_ended(line& line) {
    line_say(line, UI_DEFAULT, {"ss"});
    line_say(line, UI_OLD, {"hu"});
    show_idle(line, unanswered_record(line, direction::incoming));
}

void show_rang_out(line& line) {
    line_ui_cmd(line, "ss");
    show_idle(line);
}

bool release_unanswered(line& line) {
    line_send_record(line, unanswered_record(line, direction::incoming));
    call_destroy(*line.current_call);
    return true;
}

/// A party that came back from hold was answered long ago, and gets a BYE.
bool refuse(line& line, int status) {
    call& call = *line.current_call;
    show_ringing_ended(line);
    if (call.phase == call_phase::offered)
        phone_unanswer(call, status);
    phone_bye(call);
    return true;
}

/// A caller that has vanished would otherwise keep its place in the list for ever.
void waiting_call_timeout(call& call) {
    if (call.phase != call_phase::offered)
        return;
    phone_unanswer(call, 408);
    line_call_ended(call);
}

} // namespace

bool on_idle_lne_call_in(line& line) {
    LOG("incoming call");
    call& call = *line.current_call;
    const std::string called = printable(std::exchange(call.called_number, {}));
    line_ui_cmd(line, {caller_text(line), called.empty() ? ring_text(line) : format("fw%s", called.c_str())});
    if (forwards_on_no_answer(line.account))
        ktimer_set(call, unanswer_fw_exp, line_incoming_call_noanswer_forward);
    else
        ktimer_set(call, unanswer_exp, line_incoming_call_noresponse_timeout);
    return true;
}

bool on_dial_lne_call_in(line& line) {
    LOG("incoming call");
    line_say(line, UI_DEFAULT, {"idle", caller_text(line), ring_text(line)});
    ktimer_set(*line.current_call, unanswer_exp, line_incoming_call_noresponse_timeout);
    return true;
}

/// A chosen call that cannot be taken back leaves the line ringing, as it was.
bool on_ringing_lue_hook_on(line& line) {
    LOG("line handle hook up");
    call& ringing = *line.current_call;
    call* chosen = line_take_chosen_call(line);
    if (!call_pick_up(chosen ? *chosen : ringing))
        return false;
    stop_ringing_timers(ringing);
    if (chosen) {
        line_queue_waiting_call(line, ringing);
        line_make_current(line, *chosen);
    }
    line_ui_cmd(line, {"ss", "CONNECTED", callstate_text(line)});
    line_show_pending_call(line);
    report_used_alias_state(line, "USED");
    return true;
}

bool on_ringing_lue_hook_off(line& line) {
    const int code = std::exchange(line.reject_code, 0);
    return refuse(line, code != 0 ? code : gi_gateway ? 503 : 486);
}

bool on_ringing_lue_dnd(line& line) { return refuse(line, 480); }

bool on_ringing_lne_call_end(line& line) {
    show_ringing_ended(line);
    call_destroy(*line.current_call);
    return true;
}

bool on_ringing_noresponse_timeout(line& line) {
    show_rang_out(line);
    if (gi_omode == 5)
        phone_unanswer(*line.current_call, 180);
    phone_unanswer(*line.current_call, 408);
    return release_unanswered(line);
}

bool on_ringing_noanswer_forward(line& line) {
    LOG_RED("no answer forward");
    show_rang_out(line);
    forward_process(*line.current_call->invite_transaction, *line.account);
    return release_unanswered(line);
}

bool on_ringing_call_in(line& line) {
    if (!gi_cs_phone)
        return true;
    if (line.pending_calls.empty())
        line_ui_cmd(line, "LINEX NOPEND");
    else if (gi_pending_lbc)
        for (const call& call : line.pending_calls)
            show_pending_call(line, call);
    report_used_alias_state(line, "INCOMING");
    return true;
}

bool on_idle_lne_retrieve(line& line) {
    LOG("retrieving call");
    const std::string number = line_get_user_name(line);
    line_say(line, UI_DEFAULT, {format("SCRI PICK UP TO RECONNECT %s", number.c_str()), "lchold"});
    line_set_reason(line, format("number: %s\nname: %s\n", number.c_str(), line_get_display_name(line).c_str()));
    ktimer_rearm(*line.current_call, unanswer_exp, line_incoming_call_noresponse_timeout);
    return true;
}

bool on_retrieving_lue_hook_on(line& line) {
    LOG("line handle hook up");
    stop_ringing_timers(*line.current_call);
    line_say(line, UI_DEFAULT, {"dial", "ss", callstate_text(line)});
    line_set_reason(line, call_details(line));
    show_pending_unless_old(line);
    report_used_alias_state(line, "USED");
    phone_enable_media(*line.current_call);
    line_announce_return(line);
    return true;
}

bool on_retrieving_noresponse_timeout(line& line) {
    show_rang_out(line);
    phone_bye(*line.current_call);
    return true;
}

void line_queue_waiting_call(line& line, call& call) {
    line_make_pending(line, call, CALL_WAITING);
    ktimer_rearm(call, unanswer_exp, waiting_call_timeout);
}

} // namespace tipring
