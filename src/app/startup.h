// Start-up: from the settings to a phone that has its lines, its addresses, its socket and its timers.
#pragma once

#include "app/cmdline.h"
#include "model/app.h"

namespace tipring {

/// Blocks for as long as the server's name does not resolve, and ends the process when no relay server binds.
bool app_init(app& app, const cmd_config& config);

} // namespace tipring
