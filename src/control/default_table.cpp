#include "control/tables.h"

#include "control/conference.h"
#include "control/connected.h"
#include "control/dispatch.h"
#include "control/hold.h"
#include "control/idle.h"
#include "control/incoming.h"
#include "control/outgoing.h"
#include "control/timers.h"
#include "control/transfer.h"

namespace tipring {
namespace {

// clang-format off
constexpr state_op<line> idle_state_op_array[] = {
    {LUE_HOOK_ON,       on_idle_lue_hook_on,    LS_DIAL},
    {LNE_DISCONNECT,    on_idle_lne_disconnect, LS_IDLE_ERROR},
    {LNE_CALL_IN,       on_idle_lne_call_in,    LS_RINGING},
    {LNE_REFRESH,       on_idle_lne_refresh,    LS_IDLE},
    {LNE_LOCAL_RING,    on_idle_lne_local_ring, LS_LOCAL_RINGING},
    {LNE_CONNECT,       on_idle_lne_connect,    LS_IDLE},
    {LUE_LOGOUT,        on_idle_lue_logout,     LS_LOGOUT},
    {LNE_RETRIEVE,      on_idle_lne_retrieve,   LS_RETRIEVING},
    {LUE_RETRIEVE,      on_idle_lue_retrieve,   LS_CONNECTED},
    {LNE_REGISTRY_FAIL, on_registry_fail,       LS_REGISTRY_FAIL},
    {LUE_HW_FAIL,       on_hw_fail,             LS_HW_FAIL},
};

constexpr state_op<line> idle_error_state_op_array[] = {
    {LUE_HOOK_ON,       on_idle_error_lue_hook_on, LS_DIAL_ERROR},
    {LNE_CONNECT,       on_idle_error_lne_connect, LS_IDLE},
    {LNE_CALL_IN,       on_idle_lne_call_in,       LS_RINGING},
    {LNE_AUTH,          on_idle_error_lne_auth,    LS_IDLE_ERROR},
    {LNE_REAUTH,        on_idle_error_lne_reauth,  LS_IDLE_ERROR},
    {LNE_ERRID,         on_idle_error_lne_errid,   LS_IDLE_ERROR},
    {LNE_REGISTRY_FAIL, on_registry_fail,          LS_REGISTRY_FAIL},
    {LUE_HW_FAIL,       on_hw_fail,                LS_HW_FAIL},
};

constexpr state_op<line> dial_state_op_array[] = {
    {LUE_HOOK_OFF,   on_dial_lue_hook_off,   LS_IDLE},
    {LUE_INPUT,      on_dial_lue_input,      LS_DIALING},
    {LNE_DISCONNECT, on_dial_lne_disconnect, LS_DIAL_ERROR},
    {LUE_HOLD,       on_dial_lue_hold,       LS_CONNECTED},
    {LUE_HOOK_FLASH, on_dial_lue_hook_flash, LS_CONNECTED},
    {LUE_RETRIEVE,   on_dial_lue_hook_flash, LS_CONNECTED},
    {LUE_TRANSFER,   on_dial_lue_transfer,   LS_CT_DIAL},
    {LNE_REFRESH,    on_dial_lne_refresh,    LS_DIAL},
    {LNE_RETRIEVE,   on_dial_lne_retrieve,   LS_CONNECTED},
    {LNE_CALL_IN,    on_dial_lne_call_in,    LS_RINGING},
};

constexpr state_op<line> dial_error_state_op_array[] = {
    {LUE_INPUT,    on_dial_lue_input,          LS_DIALING},
    {LUE_HOOK_OFF, on_dial_error_lue_hook_off, LS_IDLE_ERROR},
    {LNE_CONNECT,  on_dial_error_lne_connect,  LS_DIAL},
};

constexpr state_op<line> dialing_state_op_array[] = {
    {LUE_HOOK_OFF,       on_dialing_lue_hook_off,       LS_IDLE},
    {LNE_TIMEOUT,        on_dialing_lne_timeout,        LS_CALL_END},
    {LNE_REMOTE_BUSY,    on_dialing_lne_remote_busy,    LS_REMOTE_BUSY},
    {LNE_REMOTE_RINGING, on_dialing_lne_remote_ringing, LS_REMOTE_RINGING},
    {LNE_REMOTE_IN_PROG, on_dialing_lne_remote_in_prog, LS_REMOTE_IN_PROG},
    {LNE_REMOTE_ANSWER,  on_dialing_lne_remote_answer,  LS_CONNECTED},
    {LNE_HELD,           on_dialing_lne_held,           LS_HELD_ON_DIALING},
    {LUE_HOOK_FLASH,     on_dialing_lue_hook_flash,     LS_DIALING},
    {LUE_TRANSFER,       on_dialing_lue_transfer,       LS_CONNECTED},
};

constexpr state_op<line> remote_busy_state_op_array[] = {
    {LUE_HOOK_OFF,      on_remote_busy_lue_hook_off,      LS_IDLE},
    {LNE_DISCONNECT,    on_remote_busy_lne_disconnect,    LS_DIAL_ERROR},
    {LNE_LOCAL_TIMEOUT, on_remote_busy_lne_local_timeout, LS_IDLE},
    {LUE_HOOK_FLASH,    on_remote_busy_lue_hook_flash,    LS_REMOTE_BUSY},
    {LUE_TRANSFER,      on_remote_busy_lue_transfer,      LS_CONNECTED},
    {LUE_RETRIEVE,      on_call_end_lue_retrieve,         LS_CONNECTED},
};

constexpr state_op<line> remote_ringing_state_op_array[] = {
    {LUE_HOOK_OFF,       on_remote_ringing_lue_hook_off,       LS_IDLE},
    {LNE_REMOTE_ANSWER,  on_remote_ringing_lne_remote_answer,  LS_CONNECTED},
    {LNE_TIMEOUT,        on_remote_ringing_lne_timeout,        LS_CALL_END},
    {LNE_CALLER_DROP,    on_remote_ringing_lne_timeout,        LS_CALL_END},
    {LNE_REMOTE_BUSY,    on_remote_ringing_lne_remote_busy,    LS_REMOTE_BUSY},
    {LUE_HOOK_FLASH,     on_remote_ringing_lue_hook_flash,     LS_REMOTE_RINGING},
    {LUE_TRANSFER,       on_remote_ringing_lue_transfer,       LS_CONNECTED},
    {LNE_REMOTE_IN_PROG, on_remote_ringing_lne_remote_in_prog, LS_REMOTE_IN_PROG},
    {LNE_HELD,           on_remote_ringing_lue_held,           LS_HELD_ON_REMOTE_RINGING},
};

constexpr state_op<line> remote_in_prog_state_op_array[] = {
    {LUE_HOOK_OFF,      on_remote_in_prog_lue_hook_off,      LS_IDLE},
    {LNE_REMOTE_ANSWER, on_remote_in_prog_lne_remote_answer, LS_CONNECTED},
    {LNE_TIMEOUT,       on_remote_in_prog_lne_timeout,       LS_CALL_END},
    {LNE_CALLER_DROP,   on_remote_in_prog_lne_timeout,       LS_CALL_END},
    {LNE_REMOTE_BUSY,   on_remote_in_prog_lne_remote_busy,   LS_REMOTE_BUSY},
    {LUE_HOOK_FLASH,    on_remote_in_prog_lue_hook_flash,    LS_REMOTE_IN_PROG},
    {LUE_INPUT,         on_connected_lue_input,              LS_REMOTE_IN_PROG},
    {LUE_TRANSFER,      on_remote_in_prog_lue_transfer,      LS_CONNECTED},
};

constexpr state_op<line> connected_state_op_array[] = {
    {LUE_HOOK_OFF,      on_connected_lue_hook_off,            LS_IDLE},
    {LUE_INPUT,         on_connected_lue_input,               LS_CONNECTED},
    {LNE_CALL_END,      on_connected_lne_call_end,            LS_CALL_END},
    {LNE_REINVITE_BAD,  on_connected_retrieve_fail,           LS_CALL_END},
    {LUE_HOLD,          on_connected_lue_hold,                LS_HOLDING},
    {LUE_HOOK_FLASH,    on_connected_lue_hook_flash,          LS_DIAL},
    {LUE_RETRIEVE,      on_connected_lue_hook_flash,          LS_DIAL},
    {LUE_TRANSFER,      on_connected_lue_transfer,            LS_CT_DIAL},
    {LNE_HELD,          on_connected_lne_held,                LS_HELD},
    {LNE_REFRESH,       on_connected_lne_refresh,             LS_CONNECTED},
    {LUE_CONF,          on_connected_lue_local_conf,          LS_LOCAL_CONF},
    {LNE_LOCAL_TIMEOUT, on_connected_lne_gen_indication_tone, LS_CONNECTED},
    {LUE_T38,           on_connected_lue_t38,                 LS_CONNECTED},
    {LNE_RETRIEVE_FAIL, on_connected_retrieve_fail,           LS_CALL_END},
    {LUE_KEEP_HOLD,     on_connected_dispatching_keep_hold,   LS_CONNECTED},
    {LUE_KEEP_REJECT,   on_connected_dispatching_keep_reject, LS_CONNECTED},
    {LUE_KEEP_WAIT,     on_connected_dispatching_keep_wait,   LS_CONNECTED},
    {LUE_DROP_ANSWER,   on_connected_dispatching_drop_answer, LS_CONNECTED},
    {LUE_HOLD_ANSWER,   on_connected_dispatching_hold_answer, LS_CONNECTED},
};

constexpr state_op<line> call_end_state_op_array[] = {
    {LUE_HOOK_OFF,      on_call_end_lue_hook_off,      LS_IDLE},
    {LNE_DISCONNECT,    on_call_end_lne_disconnect,    LS_DIAL_ERROR},
    {LNE_LOCAL_TIMEOUT, on_call_end_lne_local_timeout, LS_IDLE},
    {LUE_HOOK_FLASH,    on_call_end_lue_hook_flash,    LS_CONNECTED},
    {LUE_RETRIEVE,      on_call_end_lue_retrieve,      LS_CONNECTED},
    {LNE_RETRIEVE,      on_call_end_lne_retrieve,      LS_CONNECTED},
};

constexpr state_op<line> ringing_state_op_array[] = {
    {LUE_HOOK_ON,          on_ringing_lue_hook_on,        LS_CONNECTED},
    {LNE_CALL_END,         on_ringing_lne_call_end,       LS_IDLE},
    {LUE_HOOK_OFF,         on_ringing_lue_hook_off,       LS_IDLE},
    {LUE_DND,              on_ringing_lue_dnd,            LS_IDLE},
    {LNE_LOCAL_TIMEOUT,    on_ringing_noresponse_timeout, LS_IDLE},
    {LNE_NOANSWER_FORWARD, on_ringing_noanswer_forward,   LS_IDLE},
    {LNE_REFRESH,          on_ringing_call_in,            LS_RINGING},
};

constexpr state_op<line> retrieving_state_op_array[] = {
    {LUE_HOOK_ON,       on_retrieving_lue_hook_on,        LS_CONNECTED},
    {LNE_CALL_END,      on_retrieving_lne_call_end,       LS_IDLE},
    {LUE_HOOK_OFF,      on_retrieving_lue_hook_off,       LS_IDLE},
    {LNE_LOCAL_TIMEOUT, on_retrieving_noresponse_timeout, LS_IDLE},
};

constexpr state_op<line> holding_state_op_array[] = {
    {LUE_HOLD,       on_holding_lue_hold,       LS_CONNECTED},
    {LNE_HELD,       on_holding_lne_held,       LS_HELD},
    {LUE_HOOK_OFF,   on_holding_lue_hook_off,   LS_IDLE},
    {LUE_HOOK_FLASH, on_holding_lue_hook_flash, LS_DIAL},
    {LNE_CALL_END,   on_holding_lne_call_end,   LS_CALL_END},
    {LNE_REFRESH,    on_holding_lne_refresh,    LS_CALL_END},
    {LNE_RETRIEVE,   on_holding_lne_retrieve,   LS_CONNECTED},
    {LUE_INPUT,      on_holding_lue_input,      LS_DIALING},
};

constexpr state_op<line> held_state_op_array[] = {
    {LUE_HOOK_OFF,   on_held_lue_hook_off,   LS_IDLE},
    {LNE_RETRIEVE,   on_held_lne_retrieve,   LS_CONNECTED},
    {LNE_CALL_END,   on_held_lne_call_end,   LS_CALL_END},
    {LUE_HOOK_FLASH, on_held_lue_hook_flash, LS_HELD},
    {LNE_REFRESH,    on_held_lne_refresh,    LS_HELD},
};

constexpr state_op<line> held_on_dialing_state_op_array[] = {
    {LUE_HOOK_OFF, on_held_lue_hook_off,         LS_IDLE},
    {LNE_RETRIEVE, on_dialing_lne_remote_answer, LS_CONNECTED},
    {LNE_CALL_END, on_held_lne_call_end,         LS_CALL_END},
};

constexpr auto& held_on_remote_ringing_state_op_array = held_on_dialing_state_op_array;

constexpr state_op<line> ct_dial_state_op_array[] = {
    {LUE_HOOK_OFF, on_ct_dial_lue_hook_off, LS_IDLE},
    {LUE_INPUT,    on_ct_dial_lue_input,    LS_CT_WAITING},
    {LUE_TRANSFER, on_ct_dial_lue_transfer, LS_CONNECTED},
};

constexpr state_op<line> ct_waiting_state_op_array[] = {
    {LUE_HOOK_OFF,      on_ct_waiting_lue_hook_off,      LS_IDLE},
    {LNE_CT_WT_TIMEOUT, on_ct_waiting_lne_ct_wt_timeout, LS_DIALING},
};

constexpr state_op<line> local_ringing_state_op_array[] = {
    {LUE_HOOK_ON,  on_local_ringing_lue_hook_on,  LS_CONNECTED},
    {LNE_CALL_END, on_local_ringing_lne_call_end, LS_IDLE},
};

constexpr state_op<line> local_conf_state_op_array[] = {
    {LUE_HOOK_OFF, on_local_conf_lue_hook_off, LS_IDLE},
    {LNE_CALL_END, on_local_conf_lne_call_end, LS_CONNECTED},
    {LNE_REFRESH,  on_local_conf_lne_refresh,  LS_CONNECTED},
};

constexpr state_op<line> logout_state_op_array[] = {
    {LUE_LOGIN, on_logout_lue_login, LS_IDLE_ERROR},
};

constexpr state_op<line> hw_fail_state_op_array[] = {
    {LUE_HOOK_ON, on_idle_error_lue_hook_on, LS_DIAL_ERROR},
    {LUE_HW_OK,   on_hw_fail,                LS_IDLE},
};

constexpr state_entry<line> default_line_state_entry[] = {
    {LS_IDLE,                   idle_state_op_array},
    {LS_IDLE_ERROR,             idle_error_state_op_array},
    {LS_DIAL,                   dial_state_op_array},
    {LS_DIAL_ERROR,             dial_error_state_op_array},
    {LS_DIALING,                dialing_state_op_array},
    {LS_REMOTE_BUSY,            remote_busy_state_op_array},
    {LS_REMOTE_RINGING,         remote_ringing_state_op_array},
    {LS_REMOTE_IN_PROG,         remote_in_prog_state_op_array},
    {LS_CONNECTED,              connected_state_op_array},
    {LS_CALL_END,               call_end_state_op_array},
    {LS_RINGING,                ringing_state_op_array},
    {LS_RETRIEVING,             retrieving_state_op_array},
    {LS_HOLDING,                holding_state_op_array},
    {LS_HELD,                   held_state_op_array},
    {LS_HELD_ON_DIALING,        held_on_dialing_state_op_array},
    {LS_HELD_ON_REMOTE_RINGING, held_on_remote_ringing_state_op_array},
    {LS_CT_DIAL,                ct_dial_state_op_array},
    {LS_CT_WAITING,             ct_waiting_state_op_array},
    {LS_LOCAL_RINGING,          local_ringing_state_op_array},
    {LS_LOCAL_CONF,             local_conf_state_op_array},
    {LS_LOGOUT,                 logout_state_op_array},
    {LS_HW_FAIL,                hw_fail_state_op_array},
};
// clang-format on

} // namespace

constexpr state_handle<line> default_line_state_handle{default_line_state_entry, line_state_changed};

} // namespace tipring
