/*
 * Replaces the C library's clock functions and poll() with versions that can run on two counters,
 * one monotonic and one for the wall clock. Until use_virtual_time() is called they pass real time
 * through. After that, a poll() that finds nothing ready lets the pumps act, looks again, and then
 * adds its time-out to both counters instead of sleeping. The state is global and has no lock, so
 * virtual time is for one thread.
 */
#include "rig/virtual_time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

namespace tipring::test {
namespace {

using namespace std::chrono;

bool time_is_virtual = false;
nanoseconds monotonic_clock;
nanoseconds wall_clock;

std::vector<pump*> pumps;
bool pumping = false;

timespec to_timespec(nanoseconds time) { return {floor<seconds>(time).count(), (time % 1s).count()}; }

// Makes the system call directly, because clock_gettime() is defined below and would lead back
// here.
nanoseconds real_now(clockid_t clock) {
    timespec now{};
    syscall(SYS_clock_gettime, clock, &now);
    return seconds{now.tv_sec} + nanoseconds{now.tv_nsec};
}

nanoseconds read_clock(clockid_t clock) {
    // Other clocks, such as those of processor time, stay real.
    if (!time_is_virtual || (clock != CLOCK_MONOTONIC && clock != CLOCK_REALTIME))
        return real_now(clock);
    advance_clock(1us); // a timer is due only strictly after its time
    return clock == CLOCK_MONOTONIC ? monotonic_clock : wall_clock;
}

int real_poll(pollfd* slots, nfds_t count, int timeout) {
    const timespec limit = to_timespec(milliseconds{timeout});
    // ppoll() stands in for poll(), which this program defines itself. A negative time-out becomes
    // a null limit, which waits without end.
    return ppoll(slots, count, timeout < 0 ? nullptr : &limit, nullptr);
}

int virtual_poll(pollfd* slots, nfds_t count, int timeout) {
    if (const int ready = count > 0 ? real_poll(slots, count, 0) : 0)
        return ready;
    // A second look pays only if a step ran, since a step may have sent what the caller waits for.
    if (const int ready = pump::run_all() && count > 0 ? real_poll(slots, count, 0) : 0)
        return ready;
    // With nothing ready and no time-out to add, no later event could end this wait, so the test
    // stops here instead of hanging.
    if (timeout < 0) {
        std::fputs("poll() would wait for ever\n", stderr);
        std::abort();
    }
    // A time-out of 1500 ms returns at once, with both clocks 1.5 s further on.
    advance_clock(milliseconds{timeout});
    return 0;
}

} // namespace

void use_virtual_time() {
    if (time_is_virtual)
        return;
    time_is_virtual = true;
    // Rounded up to a whole second, so the clock does not fall behind a reading taken earlier:
    // 12.3 s becomes 13 s.
    monotonic_clock = ceil<seconds>(real_now(CLOCK_MONOTONIC));
    wall_clock = seconds{virtual_epoch};
}

void advance_clock(nanoseconds time) {
    monotonic_clock += time;
    wall_clock += time;
}

void step_wall_clock(nanoseconds step) { wall_clock += step; }

pump::pump(std::function<void()> step, std::function<std::vector<int>()> descriptors)
    : step_(std::move(step)), descriptors_(std::move(descriptors)) {
    pumps.push_back(this);
}

pump::~pump() { std::erase(pumps, this); }

bool pump::run_all() {
    // A step that calls poll() comes back here. Turning it away prevents endless recursion and
    // keeps the static vectors, which the outer call is still walking, from being cleared.
    if (std::exchange(pumping, true))
        return false;
    static std::vector<pollfd> slots;
    static std::vector<pump*> owners, due;
    slots.clear();
    owners.clear();
    due.clear();
    // A pump without descriptors gets one slot with -1, which ppoll() ignores; the slot keeps its
    // owner in the list.
    for (pump* each : pumps)
        for (const int fd : each->descriptors_ ? each->descriptors_() : std::vector{-1}) {
            slots.push_back({fd, POLLIN, 0});
            owners.push_back(each);
        }
    real_poll(slots.data(), slots.size(), 0);
    // slots and owners run in parallel. A pump with two readable descriptors still becomes due
    // once.
    for (std::size_t i = 0; i < slots.size(); ++i)
        if ((slots[i].revents || !owners[i]->descriptors_) && !std::ranges::count(due, owners[i]))
            due.push_back(owners[i]);
    for (pump* each : due)
        if (std::ranges::count(pumps, each)) // a step may make and end other pumps
            each->step_();
    pumping = false;
    return !due.empty();
}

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
    // The monotonic clock stays as it is, so a time set by the program shifts no interval measured
    // on it.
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
