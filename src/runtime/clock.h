// The two clocks. Every deadline runs on the monotonic one, which setting the date does not move; the wall clock is
// only for times that people or peers see.
#pragma once

#include <chrono>
#include <cstdint>

namespace tipring {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::seconds;

using instant = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;

instant monotonic_now();

/// Seconds since the epoch.
std::int64_t wall_seconds();

/// The time left until `deadline`, rounded up so that a wait does not end early; 0 when it has passed.
milliseconds time_until(instant deadline);

/// `wait` as a time-out of poll(): never negative, never overflowing.
int poll_timeout(milliseconds wait);

} // namespace tipring
