// Timers that become line events. A handler never raises an event on its own line: it arms one of these with 0 ms,
// which fires when the transition is complete. A timer that concerns one call is armed for that call and ends with it.
#pragma once

#include "model/app.h"

namespace tipring {

constexpr seconds call_end_time = 30s;      // after which a line whose call failed, or ended while held, goes idle
constexpr seconds blind_transfer_time = 2s; // in which hanging up makes a transfer blind

void line_hook_off_timer(line& line);
void line_hook_on_timer(line& line);
void line_hook_flash_timer(line& line);
void line_ct_waiting_timeout(line& line);
void line_call_end_timeout_timer(line& line);

void line_incoming_call_noresponse_timeout(call& call);
void line_incoming_call_noanswer_forward(call& call);
void lne_caller_drop_call_timer(call& call);
void lne_indication_tone_timer(call& call);

/// Has the line hang up and lift again, for fresh dial tone.
void line_restart_dialing(line& line);

/// Has the tone played that tells of a held call that has come back.
void line_announce_return(line& line);

/// Runs after every transition: cancels the timers of the state that was left, and reports the new one.
void line_state_changed(line& line);

} // namespace tipring
