// Handlers for a line that rings: for a new call, and for a held party that came back while the handset is down.
#pragma once

#include "model/line.h"

namespace tipring {

bool on_idle_lne_call_in(line& line);
bool on_dial_lne_call_in(line& line);
bool on_ringing_lue_hook_on(line& line);
bool on_ringing_lue_hook_off(line& line);
bool on_ringing_lue_dnd(line& line);
bool on_ringing_lne_call_end(line& line);
bool on_ringing_noresponse_timeout(line& line);
bool on_ringing_noanswer_forward(line& line);
bool on_ringing_call_in(line& line);

bool on_idle_lne_retrieve(line& line);
bool on_retrieving_lue_hook_on(line& line);
bool on_retrieving_noresponse_timeout(line& line);
constexpr auto on_retrieving_lue_hook_off = on_ringing_lue_hook_off;
constexpr auto on_retrieving_lne_call_end = on_ringing_lne_call_end;

/// Puts an unanswered call at the end of the pending list, where it may wait as long as it could ring.
void line_queue_waiting_call(line& line, call& call);

} // namespace tipring
