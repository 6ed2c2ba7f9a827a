// Handlers that transfer a call: holding it, dialling the target, and ringing when the transfer has failed.
#pragma once

#include "model/line.h"

namespace tipring {

bool on_connected_lue_transfer(line& line);
bool on_dial_lue_transfer(line& line);
bool on_ct_dial_lue_input(line& line);
bool on_ct_dial_lue_hook_off(line& line);
bool on_ct_dial_lue_transfer(line& line);
bool on_ct_waiting_lue_hook_off(line& line);
bool on_ct_waiting_lne_ct_wt_timeout(line& line);

bool on_dialing_lue_transfer(line& line);
constexpr auto on_remote_ringing_lue_transfer = on_dialing_lue_transfer;
constexpr auto on_remote_in_prog_lue_transfer = on_dialing_lue_transfer;
bool on_remote_busy_lue_transfer(line& line);

bool on_idle_lne_local_ring(line& line);
bool on_local_ringing_lue_hook_on(line& line);
bool on_local_ringing_lne_call_end(line& line);

/// Tells the user that hanging up now transfers to the dial text; if they do not, it is called.
void line_offer_blind_transfer(line& line);

/// Sends the held party to the other party of the current call, and shows the line as idle.
void line_join_and_leave(line& line, call& held);

} // namespace tipring
