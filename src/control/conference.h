// Handlers for the three-way conference, which the gateway mixes. One party is the line's current call and the other
// stays in its pending list.
#pragma once

#include "model/line.h"

namespace tipring {

bool on_connected_lue_local_conf(line& line);
bool on_local_conf_lue_hook_off(line& line);
bool on_local_conf_lne_call_end(line& line);
bool on_local_conf_lne_refresh(line& line);

} // namespace tipring
