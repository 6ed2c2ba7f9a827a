#include "control/tables.h"

#include "control/timers.h"
#include "control/transfer.h"
#include "runtime/log.h"

namespace tipring {
namespace {

bool on_mode1_ct_dial_lue_input(line& line) {
    LOG_CHECKPOINT();
    line.dial_text = line.ui_input;
    return on_ct_waiting_lue_hook_off(line);
}

// clang-format off
constexpr state_op<line> mode1_ct_dial_state_op_array[] = {
    {LUE_HOOK_OFF, on_ct_dial_lue_hook_off,    LS_IDLE},
    {LUE_INPUT,    on_mode1_ct_dial_lue_input, LS_IDLE},
    {LUE_TRANSFER, on_ct_dial_lue_transfer,    LS_CONNECTED},
};

constexpr state_entry<line> mode1_line_state_entry[] = {
    {LS_CT_DIAL, mode1_ct_dial_state_op_array},
};
// clang-format on

} // namespace

constexpr state_handle<line> mode1_line_state_handle{mode1_line_state_entry, line_state_changed,
                                                     &default_line_state_handle};

} // namespace tipring
