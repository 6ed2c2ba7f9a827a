// Handlers for an outgoing call from its INVITE to its answer: ring-back, early media, failure and giving up.
#pragma once

#include "control/idle.h"

namespace tipring {

bool on_dialing_lne_remote_ringing(line& line);
bool on_dialing_lne_remote_in_prog(line& line);
bool on_remote_in_prog_lne_remote_ringing(line& line);
constexpr auto on_remote_ringing_lne_remote_in_prog = on_dialing_lne_remote_in_prog;

bool on_dialing_lne_remote_answer(line& line);
bool on_remote_ringing_lne_remote_answer(line& line);
bool on_remote_in_prog_lne_remote_answer(line& line);
bool on_dialing_lne_held(line& line);
constexpr auto on_remote_ringing_lue_held = on_dialing_lne_held;

bool on_dialing_lne_timeout(line& line);
bool on_remote_in_prog_lne_timeout(line& line);
constexpr auto on_remote_ringing_lne_timeout = on_dialing_lne_timeout;

bool on_dialing_lne_remote_busy(line& line);
bool on_remote_ringing_lne_remote_busy(line& line);
bool on_remote_in_prog_lne_remote_busy(line& line);

bool on_dialing_lue_hook_off(line& line);
bool on_remote_ringing_lue_hook_off(line& line);
constexpr auto on_remote_in_prog_lue_hook_off = on_remote_ringing_lue_hook_off;

bool on_dialing_lue_hook_flash(line& line);
constexpr auto on_remote_ringing_lue_hook_flash = on_dialing_lue_hook_flash;
constexpr auto on_remote_in_prog_lue_hook_flash = on_dialing_lue_hook_flash;
constexpr auto on_remote_busy_lue_hook_flash = on_dialing_lue_hook_flash;
constexpr auto on_held_lue_hook_flash = on_dialing_lue_hook_flash;

bool on_remote_busy_lne_local_timeout(line& line);
constexpr auto on_remote_busy_lue_hook_off = on_remote_busy_lne_local_timeout;
constexpr auto on_remote_busy_lne_disconnect = accept_transition;

/// Gives the called party the configured time to answer, if there is one, from now on.
void call_limit_ringing(call& call);

/// Ends the current call, if the line has one.
void line_end_current_call(line& line);

/// A timer that ends the current call; no handler arms it.
void lne_bye(line& line);

} // namespace tipring
