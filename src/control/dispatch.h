// Handlers for the five commands with which a user interface decides about a call that waits while the line talks.
#pragma once

#include "control/connected.h"

namespace tipring {

bool on_connected_dispatching_keep_hold(line& line);
bool on_connected_dispatching_keep_reject(line& line);
bool on_connected_dispatching_drop_answer(line& line);
bool on_connected_dispatching_hold_answer(line& line);
constexpr auto on_connected_dispatching_keep_wait = on_connected_lne_refresh;

} // namespace tipring
