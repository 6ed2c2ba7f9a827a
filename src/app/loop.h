// The one loop of the process.
#pragma once

#include "model/app.h"

namespace tipring {

/// One turn, which waits for something to happen for `longest_wait` at most.
void app_turn(app& app, milliseconds longest_wait);

/// Whether the next turn has something to do even if nothing arrives.
bool app_has_work(app& app);

[[noreturn]] void app_run(app& app);

} // namespace tipring
