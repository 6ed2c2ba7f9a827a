// Datagrams that are built to be slow: every list and field of a request made long, in sizes on both sides of the
// limits at which the daemon stops parsing.
#pragma once

#include "agents.h"

namespace tipring::bench {

struct worst_datagram {
    nanoseconds cpu{};
    std::string shape;
    nanoseconds highest_reading{}; // of any datagram
};

/// Each is charged with all that the daemon does until it has answered a plain OPTIONS sent after it. As that
/// includes the timers of earlier ones and whatever the machine interposes, a shape costs the least of three readings.
worst_datagram send_hostile(peer& far_end, const agent& daemon, const std::string& method);

} // namespace tipring::bench
