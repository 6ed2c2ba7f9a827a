/*
 * Handles the events of a line on which a dialled number can serve as the target for a held call.
 * Each table row pairs an event with a handler and the state that follows, and a handler that
 * returns false leaves the line where it is. Input in LS_DIAL is stored in line.dial_text; with a
 * call held, line_place_call is skipped, and hanging up in LS_DIALING sends the held party to that
 * number. In LS_CONNECTED the held call can be joined with the current one or brought into a
 * conference by REFER.
 */
#include "control/tables.h"

#include "agent/mid_call.h"
#include "control/connected.h"
#include "control/incoming.h"
#include "control/session.h"
#include "control/texts.h"
#include "control/timers.h"
#include "control/transfer.h"
#include "runtime/log.h"
#include "sip/message.h"

namespace tipring {
namespace {

/// With a call held, the number is first of all a target to transfer it to.
bool on_mode2_dial_lue_input(line& line) {
    // Stored first, whichever way the handler goes on: a hang-up in LS_DIALING reads
    // line.dial_text as the transfer target.
    line_take_dial_text(line);
    if (line_first_held_call(line)) {
        line_offer_blind_transfer(line);
        return true;
    }
    // If the call cannot be placed, the false result keeps the line in LS_DIAL and no connecting
    // text is shown.
    if (!line_place_call(line))
        return false;
    show_connecting(line);
    return true;
}

// With a call held, hanging up means transfer: after 205 was dialled, the current call ends, if
// there is one, and the held party is referred to 205. The result is true even if the REFER fails,
// so the line still goes to LS_IDLE; line_transfer_blind has then put the held call first on the
// line again.
bool on_mode2_dialing_lue_hook_off(line& line) {
    call* held = line_first_held_call(line);
    if (!held)
        return on_remote_ringing_lue_hook_off(line);
    line_end_current_call(line);
    if (line_transfer_blind(*held, line.dial_text))
        line_show_pending_call(line);
    return true;
}

// The pointer itself becomes the result, so without a held call the event is refused and the line
// does not fall to LS_IDLE with its call still up.
bool on_mode2_connected_lue_transfer(line& line) {
    call* held = line_first_held_call(line);
    if (held)
        line_join_and_leave(line, *held);
    return held;
}

bool on_mode2_connected_lue_conf(line& line) {
    LOG_CHECKPOINT();
    call* held = line_first_held_call(line);
    if (!held)
        return false;
    // The target is built from the user part of the held call's local address, so user 205 gives
    // conf_205. The REFER goes out on the current call and takes the held call as its third
    // argument, the place where line_transfer_attended passes the consultation call.
    if (!phone_refer(*line.current_call, format("conf_%s", user_of(held->dialog->local_uri).c_str()), held)) {
        LOG("refer error!");
        return false;
    }
    // Set only once the REFER is out, so a failed attempt leaves the field as it was.
    // line_transfer_blind puts it back to XFER_NONE before its own REFER.
    held->transfer = XFER_CONF_REFER;
    return true;
}

bool on_mode2_on_held_lne_remote_busy(line& line) {
    LOG_CHECKPOINT();
    line_ui_cmd(line, {"ss", display(busy_display(line)), "bz"});
    // A record without a number is not sent, whichever user interface is in use;
    // on_dialing_lne_remote_busy makes an exception for UI_CCP.
    if (const call_record record = unanswered_record(line, direction::outgoing); !record.number.empty())
        line_ui_cmd(line, build_cdr_1(record, get_line_id(line)));
    ktimer_rearm(line, call_end_time, line_call_end_timeout_timer);
    return true;
}

// There is nothing to do but leave the state, and the table row does that. Failure shares the
// handler because the line returns to LS_CONNECTED either way.
bool on_mode2_conf_waiting_lne_success(line&) {
    LOG_CHECKPOINT();
    return true;
}

constexpr auto on_mode2_conf_waiting_lne_fail = on_mode2_conf_waiting_lne_success;

// clang-format off
constexpr state_op<line> start_in_progress_state_op_array[] = {
    {LUE_HOOK_ON,       on_idle_error_lue_hook_on, LS_START_IN_PROGRESS},
    {LNE_CONNECT,       on_idle_error_lne_connect, LS_IDLE},
    {LNE_CALL_IN,       on_idle_lne_call_in,       LS_RINGING},
    {LNE_DISCONNECT,    on_idle_lne_disconnect,    LS_IDLE_ERROR},
    {LNE_AUTH,          on_idle_error_lne_auth,    LS_REGISTRY_FAIL},
    {LNE_REAUTH,        on_idle_error_lne_reauth,  LS_REGISTRY_FAIL},
    {LNE_ERRID,         on_idle_error_lne_errid,   LS_REGISTRY_FAIL},
    {LNE_REGISTRY_FAIL, on_registry_fail,          LS_REGISTRY_FAIL},
    {LUE_HW_FAIL,       on_hw_fail,                LS_HW_FAIL},
};

// The LNE_LOCAL_RING row matters to transfers: when one fails, on_ct_waiting_notify_failed asks
// whether the line takes that event, and if so the party rings here instead of coming back as a
// held call.
constexpr state_op<line> mode2_idle_state_op_array[] = {
    {LUE_HOOK_ON,       on_idle_lue_hook_on,    LS_DIAL},
    {LNE_DISCONNECT,    on_idle_lne_disconnect, LS_IDLE_ERROR},
    {LNE_CALL_IN,       on_idle_lne_call_in,    LS_RINGING},
    {LNE_REFRESH,       on_idle_lne_refresh,    LS_IDLE},
    {LNE_LOCAL_RING,    on_idle_lne_local_ring, LS_LOCAL_RINGING},
    {LUE_LOGOUT,        on_idle_lue_logout,     LS_LOGOUT},
    {LNE_RETRIEVE,      on_idle_lne_retrieve,   LS_RETRIEVING},
    {LNE_REGISTRY_FAIL, on_registry_fail,       LS_REGISTRY_FAIL},
};

// LNE_CONNECT is the one row that leads back to LS_IDLE. Authentication events and LUE_HOOK_ON are
// handled without leaving LS_REGISTRY_FAIL.
constexpr state_op<line> registry_failed_state_op_array[] = {
    {LNE_AUTH,       on_idle_error_lne_auth,    LS_REGISTRY_FAIL},
    {LNE_REAUTH,     on_idle_error_lne_reauth,  LS_REGISTRY_FAIL},
    {LNE_ERRID,      on_idle_error_lne_errid,   LS_REGISTRY_FAIL},
    {LNE_CONNECT,    on_idle_error_lne_connect, LS_IDLE},
    {LUE_HOOK_ON,    on_idle_error_lue_hook_on, LS_REGISTRY_FAIL},
    {LNE_DISCONNECT, on_idle_lne_disconnect,    LS_IDLE_ERROR},
    {LUE_HW_FAIL,    on_hw_fail,                LS_HW_FAIL},
};

constexpr state_op<line> mode2_dial_state_op_array[] = {
    {LUE_HOOK_OFF,   on_dial_lue_hook_off,    LS_IDLE},
    {LUE_INPUT,      on_mode2_dial_lue_input, LS_DIALING},
    {LNE_DISCONNECT, on_dial_lne_disconnect,  LS_DIAL_ERROR},
    {LUE_HOLD,       on_dial_lue_hold,        LS_CONNECTED},
    {LUE_HOOK_FLASH, on_dial_lue_hook_flash,  LS_CONNECTED},
    {LUE_RETRIEVE,   on_dial_lue_hook_flash,  LS_CONNECTED},
    {LUE_TRANSFER,   on_dial_lue_transfer,    LS_CT_DIAL},
    {LNE_REFRESH,    on_dial_lne_refresh,     LS_DIAL},
    {LNE_RETRIEVE,   on_dial_lne_retrieve,    LS_CONNECTED},
};

constexpr state_op<line> mode2_dialing_state_op_array[] = {
    {LUE_HOOK_OFF,       on_mode2_dialing_lue_hook_off,   LS_IDLE},
    {LNE_TIMEOUT,        on_dialing_lne_timeout,          LS_CALL_END},
    {LNE_REMOTE_BUSY,    on_dialing_lne_remote_busy,      LS_REMOTE_BUSY},
    {LNE_REMOTE_RINGING, on_dialing_lne_remote_ringing,   LS_REMOTE_RINGING},
    {LNE_REMOTE_IN_PROG, on_dialing_lne_remote_in_prog,   LS_REMOTE_IN_PROG},
    {LNE_REMOTE_ANSWER,  on_dialing_lne_remote_answer,    LS_CONNECTED},
    {LUE_HOOK_FLASH,     on_dialing_lue_hook_flash,       LS_DIALING},
    {LUE_TRANSFER,       on_dialing_lue_transfer,         LS_CONNECTED},
    {LNE_CT_WT_TIMEOUT,  on_ct_waiting_lne_ct_wt_timeout, LS_DIALING},
};

// LUE_TRANSFER and LUE_CONF both need a held call. A transfer takes the line to LS_IDLE, while a
// conference request leaves it in LS_CONNECTED.
constexpr state_op<line> mode2_connected_state_op_array[] = {
    {LUE_HOOK_OFF,   on_connected_lue_hook_off,       LS_IDLE},
    {LUE_INPUT,      on_connected_lue_input,          LS_CONNECTED},
    {LNE_CALL_END,   on_connected_lne_call_end,       LS_CALL_END},
    {LUE_HOLD,       on_connected_lue_hold,           LS_HOLDING},
    {LUE_HOOK_FLASH, on_connected_lue_hook_flash,     LS_DIAL},
    {LUE_RETRIEVE,   on_connected_lue_hook_flash,     LS_DIAL},
    {LUE_TRANSFER,   on_mode2_connected_lue_transfer, LS_IDLE},
    {LUE_CONF,       on_mode2_connected_lue_conf,     LS_CONNECTED},
    {LNE_HELD,       on_connected_lne_held,           LS_HELD},
    {LNE_REFRESH,    on_connected_lne_refresh,        LS_CONNECTED},
};

// The LNE_REMOTE_BUSY row serves a transfer whose target turns out busy:
// on_ct_remote_ringing_remote_busy lets the first call go only if the line accepts this event.
constexpr state_op<line> mode2_held_state_op_array[] = {
    {LUE_HOOK_OFF,    on_held_lue_hook_off,             LS_IDLE},
    {LNE_RETRIEVE,    on_held_lne_retrieve,             LS_CONNECTED},
    {LNE_CALL_END,    on_held_lne_call_end,             LS_CALL_END},
    {LUE_HOOK_FLASH,  on_held_lue_hook_flash,           LS_HELD},
    {LNE_REMOTE_BUSY, on_mode2_on_held_lne_remote_busy, LS_REMOTE_BUSY},
    {LNE_REFRESH,     on_held_lne_refresh,              LS_HELD},
};

constexpr state_op<line> mode2_conf_waiting_state_op_array[] = {
    {LNE_SUCCESS, on_mode2_conf_waiting_lne_success, LS_CONNECTED},
    {LNE_FAIL,    on_mode2_conf_waiting_lne_fail,    LS_CONNECTED},
};

constexpr state_entry<line> mode2_line_state_entry[] = {
    {LS_START_IN_PROGRESS, start_in_progress_state_op_array},
    {LS_IDLE,              mode2_idle_state_op_array},
    {LS_REGISTRY_FAIL,     registry_failed_state_op_array},
    {LS_DIAL,              mode2_dial_state_op_array},
    {LS_DIALING,           mode2_dialing_state_op_array},
    {LS_CONNECTED,         mode2_connected_state_op_array},
    {LS_HELD,              mode2_held_state_op_array},
    {LS_CONF_WAITING,      mode2_conf_waiting_state_op_array},
};
// clang-format on

} // namespace

// A constexpr at namespace scope has internal linkage unless an earlier declaration says extern,
// so a handle that other files are to name must be declared before this point.
constexpr state_handle<line> mode2_line_state_handle{mode2_line_state_entry, line_state_changed,
                                                     &default_line_state_handle};

} // namespace tipring
