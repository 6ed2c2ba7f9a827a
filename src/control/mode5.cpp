/*
 * Runs a line with its own hold, transfer and call-end behaviour, and words its texts separately
 * for UI_DEFAULT and UI_CCP. Number input places a call at once, even when it is meant as a
 * transfer target. Giving up that call by LUE_BLIND_TRANSFER, or by hanging up in LS_CT_WAITING,
 * ends both calls with BYE and sends no REFER. Holding is refused near gi_max_pending_call. If a
 * hold is rejected, lne_invite_fail makes the held call current again, and if a held call ends
 * while the line is holding, LNE_REFRESH turns that into a call end.
 */
#include "control/tables.h"

#include "agent/call_ops.h"
#include "agent/media.h"
#include "control/conference.h"
#include "control/connected.h"
#include "control/texts.h"
#include "control/timers.h"
#include "control/transfer.h"
#include "model/lifetime.h"
#include "runtime/log.h"

namespace tipring {
namespace {

// Beside its state reports, this mode sends texts of its own in the CCP/1.0 dialect that have no CCP/1.0 first line.

bool mode5_on_dial_lue_input(line& line) {
    // The number is taken before the call is placed, and the texts come after, so a call that
    // fails to start shows nothing and leaves the line in LS_DIAL.
    LOG_CHECKPOINT();
    line_take_dial_text(line);
    if (!line_place_call(line))
        return false;
    // With a call waiting, the user is told of the unattended transfer instead of the connection.
    // The new call has been placed all the same and the line goes to LS_DIALING, where
    // LUE_BLIND_TRANSFER ends both calls.
    if (!line.pending_calls.empty()) {
        line_ui_cmd(line, {"ss", "display PRESS 'Esc' FOR UNATTENDED TRANSFER"});
        return true;
    }
    line_say(line, UI_DEFAULT, {"ss", display("CONNECTING " + line.dial_text)});
    line_say(line, UI_CCP, {"CONNECTING\nreason: call\n"});
    return true;
}

// Calls the timeout handler directly, so the consultation call starts with the input and not after
// a wait. Only if that works does the line go to LS_CT_WAITING, and only then is the user told
// that hanging up transfers.
bool mode5_on_ct_dial_lue_input(line& line) {
    LOG_CHECKPOINT();
    line_take_dial_text(line);
    if (!on_ct_waiting_lne_ct_wt_timeout(line))
        return false;
    line_say(line, UI_DEFAULT, {"ss", "display HANGUP FOR BLNDXFR"});
    line_say(line, UI_CCP, {"TRANSFERING\nmessage: HANGUP FOR BLIND TRANSFER\n"});
    return true;
}

/// Ends both calls, and leaves it to the server to join their parties.
bool mode5_on_ct_waiting_lue_hook_off(line& line) {
    LOG_CHECKPOINT();
    // With a call waiting, both calls get a BYE, the waiting one first, and no record is sent from
    // here.
    if (call* held = line.pending_calls.first()) {
        phone_bye(*held);
        line_end_current_call(line);
        show_idle(line);
        return true;
    }
    // The record names the party and the number of the call that is about to end.
    const std::string record = build_cdr_1(unanswered_record(line, direction::outgoing), get_line_id(line));
    // The order is fixed: the record was built while the call was still there, then the call ends
    // and the display goes idle, and the record is sent last.
    line_end_current_call(line);
    line_ui_cmd(line, {"ss", "idle"});
    line_show_pending_call(line);
    line_ui_cmd(line, record);
    return true;
}

/// A transfer holds a call without this test, so the line may already be at the limit, or past it.
bool hold_within_limit(line& line) {
    LOG_CHECKPOINT();
    // The call about to be held counts as one more. With a limit of 3 and one call waiting, 1 + 1
    // = 2 passes; with two waiting, 2 + 1 = 3 is refused. So this way leads to at most one call
    // fewer than the limit.
    if (line.pending_calls.count() + 1 >= gi_max_pending_call) {
        LOG("disable retrieve");
        return false;
    }
    return line_hold_current_call(line);
}

// A refused hold returns false before any text is sent, so the call goes on in LS_CONNECTED and
// the display is left as it was.
bool mode5_on_connected_lue_hold(line& line) {
    if (!hold_within_limit(line))
        return false;
    line_say(line, UI_DEFAULT, {"LED:ON", "display HOLDING", "ss"});
    line_say(line, UI_CCP, {"IDLE\nreason: hold\n"});
    return true;
}

// Holds as LUE_HOLD does, under the same limit, but goes on to LS_DIAL with a dial tone so that a
// second number can be entered.
bool mode5_on_connected_lue_hook_flash(line& line) {
    if (!hold_within_limit(line))
        return false;
    show_dial_tone_on_hold(line);
    line_say(line, UI_CCP, {"DIAL\nreason: hold\n"});
    line.flash_flag = true;
    return true;
}

/// The peer will not be held, so the call goes on.
bool lne_invite_fail(line& line) {
    // The local variable hides the type of the same name from here on, so call below means the
    // object.
    call* call = line_first_held_call(line);
    if (!call) {
        LOG("Cann't find pending call");
        return false;
    }
    // The call is made current before its audio is turned on and before callstate_text reads the
    // line, so that the text is about this call. The line then goes to LS_CONNECTED from either
    // LS_DIAL or LS_HOLDING.
    line_make_current(line, *call);
    phone_enable_media(*call);
    line_say(line, UI_DEFAULT, {callstate_text(line)});
    report_used_alias_state(line, "USED");
    return true;
}

// LNE_REFRESH can come for other reasons, so it counts only if a waiting call has ended; otherwise
// false keeps the line in LS_HOLDING.
bool mode5_on_holding_lne_refresh(line& line) {
    LOG_CHECKPOINT();
    call* ended = line_ended_pending_call(line);
    if (!ended)
        return false;
    if (!line.current_call) // it lends the texts its account and number
        line_make_current(line, *ended);
    // Copied out while the call still exists. The texts below work from this record, and
    // call_destroy has to stay the last use of the call.
    const call_record record = answered_record(*ended);
    // UI_CCP gets the record as lines of name and value: an outgoing call that started at 1000 and
    // lasted 65 is sent as direction OUT, start 1000 and duration 65. The other interfaces go
    // through show_call_end.
    if (gi_old_ui == UI_CCP)
        line_ui_cmd(line, {"CALLEND\n", format("CDR\ndirection: %s\nnumber: %s\nname: %s\nstart: %ld\nduration: %ld\n",
                                               record.way == direction::incoming ? "IN" : "OUT", record.number.c_str(),
                                               record.name.c_str(), record.start, record.duration)});
    else
        show_call_end(line, record);
    ktimer_rearm(line, call_end_time, line_call_end_timeout_timer);
    call_destroy(*ended);
    return true;
}

// A blind transfer asks for the same steps however far the second call has come, so dialling,
// ringing and in-progress share the handler for hanging up in LS_CT_WAITING.
constexpr auto mode5_on_dialing_lue_blind_transfer = mode5_on_ct_waiting_lue_hook_off;
constexpr auto mode5_on_remote_ringing_lue_blind_transfer = mode5_on_ct_waiting_lue_hook_off;
constexpr auto mode5_on_remote_in_prog_lue_blind_transfer = mode5_on_ct_waiting_lue_hook_off;
// The refusal of a hold can arrive after a flash has already moved the line to LS_DIAL, so that
// state needs the handler as much as LS_HOLDING does.
constexpr auto mode5_on_dial_lne_invite_fail = lne_invite_fail;
constexpr auto mode5_on_holding_lne_invite_fail = lne_invite_fail;
constexpr auto mode5_on_holding_lne_retrieve = on_holding_lne_retrieve;
// A busy party is shown as it is for a call being dialled. On a held or connected line the event
// can come from on_ct_remote_ringing_remote_busy, when the target of a transfer is busy.
constexpr auto mode5_on_holding_lne_remote_busy = on_dialing_lne_remote_busy;
constexpr auto mode5_on_connected_lne_remote_busy = on_dialing_lne_remote_busy;

// clang-format off
constexpr state_op<line> mode5_dial_state_op_array[] = {
    {LUE_HOOK_OFF,    on_dial_lue_hook_off,          LS_IDLE},
    {LUE_INPUT,       mode5_on_dial_lue_input,       LS_DIALING},
    {LNE_DISCONNECT,  on_dial_lne_disconnect,        LS_DIAL_ERROR},
    {LUE_HOLD,        on_dial_lue_hold,              LS_CONNECTED},
    {LUE_HOOK_FLASH,  on_dial_lue_hook_flash,        LS_CONNECTED},
    {LUE_TRANSFER,    on_dial_lue_transfer,          LS_CT_DIAL},
    {LNE_REFRESH,     on_dial_lne_refresh,           LS_DIAL},
    {LNE_RETRIEVE,    on_dial_lne_retrieve,          LS_CONNECTED},
    {LNE_INVITE_FAIL, mode5_on_dial_lne_invite_fail, LS_CONNECTED},
};

// The two ways out to LS_IDLE differ when a call is held: LUE_HOOK_OFF reaches abandon, which
// sends the held party to the dialled number by REFER, while LUE_BLIND_TRANSFER ends both calls.
constexpr state_op<line> mode5_dialing_state_op_array[] = {
    {LUE_HOOK_OFF,       on_dialing_lue_hook_off,             LS_IDLE},
    {LNE_TIMEOUT,        on_dialing_lne_timeout,              LS_CALL_END},
    {LNE_REMOTE_BUSY,    on_dialing_lne_remote_busy,          LS_REMOTE_BUSY},
    {LNE_REMOTE_RINGING, on_dialing_lne_remote_ringing,       LS_REMOTE_RINGING},
    {LNE_REMOTE_IN_PROG, on_dialing_lne_remote_in_prog,       LS_REMOTE_IN_PROG},
    {LNE_REMOTE_ANSWER,  on_dialing_lne_remote_answer,        LS_CONNECTED},
    {LUE_HOOK_FLASH,     on_dialing_lue_hook_flash,           LS_DIALING},
    {LUE_TRANSFER,       on_dialing_lue_transfer,             LS_CONNECTED},
    {LUE_BLIND_TRANSFER, mode5_on_dialing_lue_blind_transfer, LS_IDLE},
};

constexpr state_op<line> mode5_remote_ringing_state_op_array[] = {
    {LUE_HOOK_OFF,       on_remote_ringing_lue_hook_off,             LS_IDLE},
    {LNE_REMOTE_ANSWER,  on_remote_ringing_lne_remote_answer,        LS_CONNECTED},
    {LNE_TIMEOUT,        on_remote_ringing_lne_timeout,              LS_CALL_END},
    {LNE_REMOTE_BUSY,    on_remote_ringing_lne_remote_busy,          LS_REMOTE_BUSY},
    {LUE_HOOK_FLASH,     on_remote_ringing_lue_hook_flash,           LS_REMOTE_RINGING},
    {LUE_TRANSFER,       on_remote_ringing_lue_transfer,             LS_CONNECTED},
    {LUE_BLIND_TRANSFER, mode5_on_remote_ringing_lue_blind_transfer, LS_IDLE},
};

constexpr state_op<line> mode5_remote_in_prog_state_op_array[] = {
    {LUE_HOOK_OFF,       on_remote_in_prog_lue_hook_off,             LS_IDLE},
    {LNE_REMOTE_ANSWER,  on_remote_in_prog_lne_remote_answer,        LS_CONNECTED},
    {LNE_TIMEOUT,        on_remote_in_prog_lne_timeout,              LS_CALL_END},
    {LNE_REMOTE_BUSY,    on_remote_in_prog_lne_remote_busy,          LS_REMOTE_BUSY},
    {LUE_HOOK_FLASH,     on_remote_in_prog_lue_hook_flash,           LS_REMOTE_IN_PROG},
    {LUE_TRANSFER,       on_remote_in_prog_lue_transfer,             LS_CONNECTED},
    {LUE_BLIND_TRANSFER, mode5_on_remote_in_prog_lue_blind_transfer, LS_IDLE},
};

constexpr state_op<line> mode5_connected_state_op_array[] = {
    {LUE_HOOK_OFF,      on_connected_lue_hook_off,            LS_IDLE},
    {LUE_INPUT,         on_connected_lue_input,               LS_CONNECTED},
    {LNE_CALL_END,      on_connected_lne_call_end,            LS_CALL_END},
    {LUE_HOLD,          mode5_on_connected_lue_hold,          LS_HOLDING},
    {LUE_HOOK_FLASH,    mode5_on_connected_lue_hook_flash,    LS_DIAL},
    {LUE_TRANSFER,      on_connected_lue_transfer,            LS_CT_DIAL},
    {LNE_HELD,          on_connected_lne_held,                LS_HELD},
    {LNE_REFRESH,       on_connected_lne_refresh,             LS_CONNECTED},
    {LUE_CONF,          on_connected_lue_local_conf,          LS_LOCAL_CONF},
    {LNE_LOCAL_TIMEOUT, on_connected_lne_gen_indication_tone, LS_CONNECTED},
    {LNE_REMOTE_BUSY,   mode5_on_connected_lne_remote_busy,   LS_REMOTE_BUSY},
};

// LUE_HOLD works as a toggle here and leads back to LS_CONNECTED. The LNE_REFRESH row names
// LS_CALL_END, which is reached only when its handler finds an ended call.
constexpr state_op<line> mode5_holding_state_op_array[] = {
    {LUE_HOLD,        on_holding_lue_hold,              LS_CONNECTED},
    {LNE_HELD,        on_holding_lne_held,              LS_HELD},
    {LUE_HOOK_OFF,    on_holding_lue_hook_off,          LS_IDLE},
    {LUE_HOOK_FLASH,  on_holding_lue_hook_flash,        LS_DIAL},
    {LNE_RETRIEVE,    mode5_on_holding_lne_retrieve,    LS_CONNECTED},
    {LNE_CALL_END,    on_holding_lne_call_end,          LS_CALL_END},
    {LNE_REFRESH,     mode5_on_holding_lne_refresh,     LS_CALL_END},
    {LNE_INVITE_FAIL, mode5_on_holding_lne_invite_fail, LS_CONNECTED},
    {LNE_REMOTE_BUSY, mode5_on_holding_lne_remote_busy, LS_REMOTE_BUSY},
};

constexpr state_op<line> mode5_ct_dial_state_op_array[] = {
    {LUE_HOOK_OFF, on_ct_dial_lue_hook_off,    LS_IDLE},
    {LUE_INPUT,    mode5_on_ct_dial_lue_input, LS_CT_WAITING},
    {LUE_TRANSFER, on_ct_dial_lue_transfer,    LS_CONNECTED},
};

// Ringing keeps the line in LS_CT_WAITING, so hanging up still means transfer while the target
// rings. An answer ends that: in LS_CONNECTED, on_connected_lue_hook_off handles the hang-up.
constexpr state_op<line> mode5_ct_waiting_state_op_array[] = {
    {LUE_HOOK_OFF,       mode5_on_ct_waiting_lue_hook_off,    LS_IDLE},
    {LUE_BLIND_TRANSFER, mode5_on_ct_waiting_lue_hook_off,    LS_IDLE},
    {LUE_HOLD,           mode5_on_ct_waiting_lue_hook_off,    LS_IDLE},
    {LNE_REMOTE_RINGING, on_dialing_lne_remote_ringing,       LS_CT_WAITING},
    {LNE_REMOTE_ANSWER,  on_remote_ringing_lne_remote_answer, LS_CONNECTED},
    {LNE_REMOTE_BUSY,    on_remote_ringing_lne_remote_busy,   LS_REMOTE_BUSY},
};

constexpr state_entry<line> mode5_line_state_entry[] = {
    {LS_DIAL,           mode5_dial_state_op_array},
    {LS_DIALING,        mode5_dialing_state_op_array},
    {LS_REMOTE_RINGING, mode5_remote_ringing_state_op_array},
    {LS_REMOTE_IN_PROG, mode5_remote_in_prog_state_op_array},
    {LS_CONNECTED,      mode5_connected_state_op_array},
    {LS_HOLDING,        mode5_holding_state_op_array},
    {LS_CT_DIAL,        mode5_ct_dial_state_op_array},
    {LS_CT_WAITING,     mode5_ct_waiting_state_op_array},
};
// clang-format on

} // namespace

constexpr state_handle<line> mode5_line_state_handle{mode5_line_state_entry, line_state_changed,
                                                     &default_line_state_handle};

} // namespace tipring
