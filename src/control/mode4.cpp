/*
 * Runs a line on which a hook flash is passed to the network and the far side's hold is read in
 * its light. The flash handler sets line.flash_flag, and mode4_on_connected_lne_held uses the flag
 * up to choose which event a timer raises next. LNE_RETRIEVE on a connected line joins or ends its
 * calls and leads to LS_IDLE_IN_HELD, where an incoming call is connected without ringing.
 * LS_REFER sends the current call on to a dialled number.
 */
#include "control/tables.h"

#include "agent/call_ops.h"
#include "agent/mid_call.h"
#include "control/connected.h"
#include "control/incoming.h"
#include "control/texts.h"
#include "control/timers.h"
#include "control/transfer.h"
#include "runtime/log.h"

namespace tipring {
namespace {

// The call must already be the line's current call. The flag is cleared so that a flash made
// before this call cannot change how its first hold is read.
bool mode4_on_idle_in_held_lne_call_in(line& line) {
    line.flash_flag = false;
    LOG_CHECKPOINT();
    phone_connect(*line.current_call);
    return true;
}

// The flag is set before the flash goes out, so it is in place whenever the hold that answers it
// arrives.
bool on_mode4_connected_lue_hook_flash(line& line) {
    line.flash_flag = true;
    return phone_flashhook(*line.current_call);
}

// A held call is joined with the current one; without one, the current call is simply ended. Both
// ways return true, so the line ends up in LS_IDLE_IN_HELD.
bool mode4_on_connected_lne_retrieve(line& line) {
    LOG_CHECKPOINT();
    if (call* held = line_call_to_transfer(line))
        line_join_and_leave(line, *held);
    else
        phone_bye(*line.current_call);
    return true;
}

// The null third argument means that no consultation call takes part. The line stays in LS_REFER,
// so it waits there for the outcome, such as LNE_REMOTE_BUSY or LNE_CALL_END.
bool on_mode4_refer_lue_input(line& line) {
    LOG_CHECKPOINT();
    line_take_dial_text(line);
    phone_refer(*line.current_call, line.dial_text, nullptr, phone_of(line).proxy);
    line_say(line, UI_DEFAULT, {"ss", "display REFERING"});
    return true;
}

void mode4_lne_retrieve_timer(line& line) {
    LOG_CHECKPOINT();
    line_change_state(line, LNE_RETRIEVE);
}

void mode4_lne_held_timer(line& line) {
    LOG_CHECKPOINT();
    line_change_state(line, LNE_MODE4_HELD);
}

// clang-format off
constexpr state_op<line> mode4_idle_in_held_state_op_array[] = {
    {LUE_HOOK_ON,    on_idle_lue_hook_on,               LS_DIAL},
    {LNE_DISCONNECT, on_idle_lne_disconnect,            LS_IDLE_ERROR},
    {LNE_CALL_IN,    mode4_on_idle_in_held_lne_call_in, LS_CONNECTED},
    {LNE_LOCAL_RING, on_idle_lne_local_ring,            LS_LOCAL_RINGING},
    {LNE_CONNECT,    on_idle_lne_connect,               LS_IDLE},
    {LUE_LOGOUT,     on_idle_lue_logout,                LS_LOGOUT},
    {LNE_RETRIEVE,   on_idle_lne_retrieve,              LS_RETRIEVING},
};

// The handlers are borrowed from dialling, from an outgoing call and from a connected one, because
// in this state the line has both a number being entered and a live call.
constexpr state_op<line> mode4_refer_state_op_array[] = {
    {LUE_HOOK_OFF,    on_dial_lue_hook_off,       LS_IDLE},
    {LUE_INPUT,       on_mode4_refer_lue_input,   LS_REFER},
    {LNE_DISCONNECT,  on_dial_lne_disconnect,     LS_DIAL_ERROR},
    {LNE_REMOTE_BUSY, on_dialing_lne_remote_busy, LS_REMOTE_BUSY},
    {LNE_CALL_END,    on_connected_lne_call_end,  LS_CALL_END},
};

constexpr state_op<line> mode4_connected_state_op_array[] = {
    {LUE_HOOK_OFF,   on_connected_lue_hook_off,         LS_IDLE},
    {LUE_INPUT,      on_connected_lue_input,            LS_CONNECTED},
    {LNE_CALL_END,   on_connected_lne_call_end,         LS_CALL_END},
    {LUE_HOLD,       on_connected_lue_hold,             LS_HOLDING},
    {LUE_HOOK_FLASH, on_mode4_connected_lue_hook_flash, LS_CONNECTED},
    {LNE_HELD,       on_connected_lne_held,             LS_HELD},
    {LNE_RETRIEVE,   mode4_on_connected_lne_retrieve,   LS_IDLE_IN_HELD},
    {LNE_REFRESH,    on_connected_lne_refresh,          LS_CONNECTED},
};

constexpr state_entry<line> mode4_line_state_entry[] = {
    {LS_IDLE_IN_HELD, mode4_idle_in_held_state_op_array},
    {LS_REFER,        mode4_refer_state_op_array},
    {LS_CONNECTED,    mode4_connected_state_op_array},
};
// clang-format on

} // namespace

constexpr state_handle<line> mode4_line_state_handle{mode4_line_state_entry, line_state_changed,
                                                     &default_line_state_handle};

// std::exchange reads and clears the flag in one step, so one flash accounts for one hold: the
// first hold after it raises LNE_RETRIEVE, the next one LNE_MODE4_HELD. The 0 ms timer raises the
// event outside the handler that is now running.
bool mode4_on_connected_lne_held(line& line) {
    ktimer_set(line, 0ms, std::exchange(line.flash_flag, false) ? mode4_lne_retrieve_timer : mode4_lne_held_timer);
    return true;
}

} // namespace tipring
