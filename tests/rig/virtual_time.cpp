#include "rig/virtual_time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace tipring::test {
namespace {

using namespace std::chrono;

bool time_is_virtual = false;
nanoseconds monotonic_clock;
nanoseconds wall_clock;

std::vector<std::function<void()>*> pump_steps;
bool pumping = false;

timespec to_timespec(nanoseconds time) { return {floor<seconds>(time).count(), (time % 1s).count()}; }

nanoseconds real_now(clockid_t clock) {
    timespec now{};
    syscall(SYS_clock_gettime, clock, &now);
    return seconds{now.tv_sec} + nanoseconds{now.tv_nsec};
}

nanoseconds read_clock(clockid_t clock) {
    if (!time_is_virtual || (clock != CLOCK_MONOTONIC && clock != CLOCK_REALTIME))
        return real_now(clock);
    advance_clock(1us); // a timer is due only strictly after its time
    return clock == CLOCK_MONOTONIC ? monotonic_clock : wall_clock;
}

int real_poll(pollfd* slots, nfds_t count, int timeout) {
    const timespec limit = to_timespec(milliseconds{timeout});
    return ppoll(slots, count, timeout < 0 ? nullptr : &limit, nullptr);
}

void run_pumps() {
    if (pumping)
        return;
    pumping = true;
    for (auto* step : std::vector(pump_steps)) // a step may make and end other pumps
        if (std::ranges::count(pump_steps, step))
            (*step)();
    pumping = false;
}

int virtual_poll(pollfd* slots, nfds_t count, int timeout) {
    if (const int ready = real_poll(slots, count, 0))
        return ready;
    run_pumps();
    if (const int ready = real_poll(slots, count, 0))
        return ready;
    if (timeout < 0) {
        std::fputs("poll() would wait for ever\n", stderr);
        std::abort();
    }
    advance_clock(milliseconds{timeout});
    return 0;
}

} // namespace

void use_virtual_time() {
    if (time_is_virtual)
        return;
    time_is_virtual = true;
    monotonic_clock = ceil<seconds>(real_now(CLOCK_MONOTONIC));
    wall_clock = seconds{virtual_epoch};
}

void advance_clock(nanoseconds time) {
    monotonic_clock += time;
    wall_clock += time;
}

void step_wall_clock(nanoseconds step) { wall_clock += step; }

pump::pump(std::function<void()> step) : step_(std::move(step)) { pump_steps.push_back(&step_); }

pump::~pump() { std::erase(pump_steps, &step_); }

extern "C" {

int clock_gettime(clockid_t clock, timespec* now) noexcept {
    *now = to_timespec(read_clock(clock));
    return 0;
}

int gettimeofday(timeval* now, void*) noexcept {
    const timespec exact = to_timespec(read_clock(CLOCK_REALTIME));
    *now = {exact.tv_sec, exact.tv_nsec / 1000};
    return 0;
}

time_t time(time_t* copy) noexcept {
    const time_t now = to_timespec(read_clock(CLOCK_REALTIME)).tv_sec;
    return copy ? *copy = now : now;
}

int settimeofday(const timeval* now, const struct timezone*) noexcept {
    if (now)
        wall_clock = seconds{now->tv_sec} + microseconds{now->tv_usec};
    return 0;
}

int poll(pollfd* slots, nfds_t count, int timeout) {
    return time_is_virtual ? virtual_poll(slots, count, timeout) : real_poll(slots, count, timeout);
}

} // extern "C"

} // namespace tipring::test

// The standard library's clocks stay real: GoogleTest, libFuzzer and the waits for other programs go by them.
std::chrono::system_clock::time_point std::chrono::system_clock::now() noexcept {
    return time_point{tipring::test::real_now(CLOCK_REALTIME)};
}

std::chrono::steady_clock::time_point std::chrono::steady_clock::now() noexcept {
    return time_point{tipring::test::real_now(CLOCK_MONOTONIC)};
}
