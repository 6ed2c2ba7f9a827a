// Handlers for a call in talk state, and for the line after it while the handset is still up.
#pragma once

#include "control/hold.h"
#include "control/outgoing.h"

namespace tipring {

bool on_connected_lue_hook_off(line& line);
bool on_connected_lue_input(line& line);
bool on_connected_lue_t38(line& line);
bool on_connected_lne_call_end(line& line);
bool on_connected_retrieve_fail(line& line);
bool on_connected_lne_held(line& line);
bool on_connected_lne_refresh(line& line);
bool on_connected_lne_gen_indication_tone(line& line);
constexpr auto on_holding_lne_call_end = on_connected_lne_call_end;
constexpr auto on_holding_lne_held = on_connected_lne_held;

bool on_call_end_lue_hook_flash(line& line);
constexpr auto on_call_end_lue_hook_off = on_remote_busy_lne_local_timeout;
constexpr auto on_call_end_lne_local_timeout = on_remote_busy_lne_local_timeout;
constexpr auto on_call_end_lne_disconnect = accept_transition;
constexpr auto on_call_end_lue_retrieve = on_dial_lue_hold;
constexpr auto on_call_end_lne_retrieve = on_dial_lne_retrieve;

} // namespace tipring
