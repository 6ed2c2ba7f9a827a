// The configuration from the command line: one group with one account, and a line for each pair of sockets that the
// device's sibling processes have made.
#pragma once

#include "app/cmdline.h"
#include "model/app.h"

namespace tipring {

/// Ends the process when it finds no such pair.
bool phone_set_config(phone& phone, const cmd_config& config);

} // namespace tipring
