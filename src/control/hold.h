// Handlers around the pending list: holding a call and taking one back, swapping on flash, and the peer's own hold
// and resume.
#pragma once

#include "control/idle.h"

namespace tipring {

bool on_connected_lue_hold(line& line);
bool on_connected_lue_hook_flash(line& line);

bool on_dial_lue_hold(line& line);
bool on_dial_lne_retrieve(line& line);
bool on_idle_lue_retrieve(line& line);
constexpr auto on_dial_lue_hook_flash = on_dial_lue_hold;

bool on_holding_lue_hold(line& line);
bool on_holding_lue_hook_flash(line& line);
bool on_holding_lue_input(line& line);
bool on_holding_lne_refresh(line& line);
bool on_holding_lne_retrieve(line& line);
constexpr auto on_holding_lue_hook_off = on_dial_lue_hook_off;

bool on_held_lue_hook_off(line& line);
bool on_held_lne_retrieve(line& line);
bool on_held_lne_call_end(line& line);
constexpr auto on_held_lne_refresh = on_idle_lne_refresh;

/// phone_reinvite, with a log line when it fails.
bool call_reinvite(call& call, reinvite_kind kind);

/// Holds the current call and makes it a pending one.
bool line_hold_current_call(line& line, list_end end = list_end::back);

/// The log line of a resume that cannot be sent, in the words of the handler that tried it.
constexpr const char* resume_failed = "reinvite falied";

/// Answers a call that waits, or resumes one that is held.
bool call_pick_up(call& call, const char* failure = resume_failed);

/// Picks a pending call up, makes it the current one in place of any other, and shows it. When that fails it is the
/// first of the pending calls.
bool line_take_back(line& line, call& call, const char* failure = resume_failed);

/// The pending call whose Call-ID the user interface has named, which uses that choice up.
call* line_take_chosen_call(line& line);

/// The pending call that has just ended, while the line is in LS_HOLDING.
call* line_ended_pending_call(const line& line);

} // namespace tipring
