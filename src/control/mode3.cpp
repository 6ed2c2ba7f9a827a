/*
 * Changes what the transfer key does on a connected line and gives the other states no table of
 * their own. With a call held, the key joins both parties and the line goes idle. Without one, the
 * handler refuses the event and starts a timer that raises LUE_TRANSFER_EX, whose row leads to
 * LS_CT_DIAL to dial a target.
 */
#include "control/tables.h"

#include "control/conference.h"
#include "control/connected.h"
#include "control/timers.h"
#include "control/transfer.h"
#include "runtime/log.h"

namespace tipring {
namespace {

// Runs apart from the handler that set it, so the refused LUE_TRANSFER is finished before the
// second event is looked up in the table.
void line_transfer_ex_timer(line& line) { line_change_state(line, LUE_TRANSFER_EX); }

/// With no call held it is the default transfer, which needs a row of its own for its other next state.
bool on_mode3_connected_lue_transfer(line& line) {
    LOG_CHECKPOINT();
    call* held = line_first_held_call(line);
    if (held)
        line_join_and_leave(line, *held);
    else
        ktimer_set(line, 0ms, line_transfer_ex_timer);
    // False without a held call: the line must still be in LS_CONNECTED when the timer fires, or
    // the LUE_TRANSFER_EX row would not be found.
    return held;
}

constexpr auto on_mode3_connected_lue_transfer_ex = on_connected_lue_transfer;

// clang-format off
constexpr state_op<line> mode3_connected_state_op_array[] = {
    {LUE_HOOK_OFF,    on_connected_lue_hook_off,          LS_IDLE},
    {LUE_INPUT,       on_connected_lue_input,             LS_CONNECTED},
    {LNE_CALL_END,    on_connected_lne_call_end,          LS_CALL_END},
    {LUE_HOLD,        on_connected_lue_hold,              LS_HOLDING},
    {LUE_HOOK_FLASH,  on_connected_lue_hook_flash,        LS_DIAL},
    {LUE_RETRIEVE,    on_connected_lue_hook_flash,        LS_DIAL},
    {LUE_TRANSFER,    on_mode3_connected_lue_transfer,    LS_IDLE},
    {LUE_TRANSFER_EX, on_mode3_connected_lue_transfer_ex, LS_CT_DIAL},
    {LNE_HELD,        on_connected_lne_held,              LS_HELD},
    {LNE_REFRESH,     on_connected_lne_refresh,           LS_CONNECTED},
    {LUE_CONF,        on_connected_lue_local_conf,        LS_LOCAL_CONF},
};

constexpr state_entry<line> mode3_line_state_entry[] = {
    {LS_CONNECTED, mode3_connected_state_op_array},
};
// clang-format on

} // namespace

constexpr state_handle<line> mode3_line_state_handle{mode3_line_state_entry, line_state_changed,
                                                     &default_line_state_handle};

} // namespace tipring
