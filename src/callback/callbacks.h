// The functions that the SIP stack calls, and what runs when it has ended a transaction.
#pragma once

#include "model/app.h"

namespace tipring {

/// Starts the phone's stack with them.
bool phone_set_callback(phone& phone);

} // namespace tipring
