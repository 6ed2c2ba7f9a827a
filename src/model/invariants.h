// What is true of the calls between any two turns of the loop.
#pragma once

#include "model/app.h"

namespace tipring {

/// Says what is wrong; empty when every call is current, pending or in a transfer session, each line has a current
/// call exactly in the states that need one, and every open gateway session belongs to a live call.
std::string app_check_invariants(const app& app);

} // namespace tipring
