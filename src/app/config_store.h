// The configuration from keys, of the configuration store or of the environment: any number of groups and lines, and
// up to twenty accounts.
#pragma once

#include "model/app.h"

namespace tipring {

bool phone_set_config_from_syscfg(phone& phone);

} // namespace tipring
