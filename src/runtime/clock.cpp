#include "runtime/clock.h"

#include <algorithm>
#include <climits>
#include <ctime>

namespace tipring {

instant monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return instant{seconds{now.tv_sec} + std::chrono::nanoseconds{now.tv_nsec}};
}

std::int64_t wall_seconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

milliseconds time_until(instant deadline) {
    return std::max(0ms, std::chrono::ceil<milliseconds>(deadline - monotonic_now()));
}

int poll_timeout(milliseconds wait) { return static_cast<int>(std::clamp(wait, 0ms, milliseconds{INT_MAX}).count()); }

} // namespace tipring
