// Virtual time. A program that links this defines clock_gettime, poll and their kin itself, for its own code and for
// the libraries under it, so that a time-out takes no time. Its settimeofday only ever sets the virtual wall clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace tipring::test {

/// Where the virtual wall clock starts: 2023-11-14 22:13:20 UTC.
constexpr std::int64_t virtual_epoch = 1'700'000'000;

/// From now on the clocks move only by a microsecond at each reading, when they are told to, and in poll(): one that
/// finds nothing ready runs each pump once and, if still nothing is ready, moves the clocks on by its time-out.
void use_virtual_time();

void advance_clock(std::chrono::nanoseconds time);

/// Moves the wall clock alone, either way.
void step_wall_clock(std::chrono::nanoseconds step);

/// A scripted peer's non-blocking step, which poll() runs while this object lives. A poll() inside a step runs none.
class pump {
public:
    /// With `descriptors`, the step is left out while none of them is readable.
    explicit pump(std::function<void()> step, std::function<std::vector<int>()> descriptors = nullptr);
    pump(const pump&) = delete;
    pump& operator=(const pump&) = delete;
    ~pump();

    /// False when no step ran.
    static bool run_all();

private:
    std::function<void()> step_;
    std::function<std::vector<int>()> descriptors_;
};

} // namespace tipring::test
