/*
 * Tests the timers on virtual time. Each probe adds its letter to a shared string when it fires
 * and can then run an action, and run_after() moves the clock, runs the timers once and returns
 * the letters. The string thus tells which timers fired in that run, and in which order.
 */
#include "runtime/ktimer.h"

#include "rig/virtual_time.h"

#include <gtest/gtest.h>

namespace tipring::test {
namespace {

struct Ktimer : testing::Test {
    struct probe {
        Ktimer& test;
        char mark;
        std::function<void()> action = [] {};
    };

    Ktimer() { use_virtual_time(); }

    // A callback that returns nothing fires once; always() asks to be armed again. Both do the
    // same work but are different callbacks to ktimer_reset().
    static void once(probe& fired) {
        fired.test.marks += fired.mark;
        fired.action();
    }

    static timer_next always(probe& fired) {
        once(fired);
        return timer_next::repeat;
    }

    /// The marks of the timers that fire in one run, after this much time.
    std::string run_after(milliseconds time) {
        advance_clock(time);
        ktimer_run(timers);
        return std::exchange(marks, {});
    }

    ktimer timers;
    std::string marks;
    probe a{*this, 'a'}, b{*this, 'b'}, c{*this, 'c'};
};

TEST_F(Ktimer, FiresByDueTimeWhateverTheWallClockDoes) {
    EXPECT_FALSE(ktimer_get_timeout(timers));
    ktimer_set(timers, 24h * 100, once, a);
    // c is armed before b for the same moment, and so fires first.
    ktimer_set(timers, 1500ms, once, c);
    ktimer_set(timers, 1500ms, once, b);
    step_wall_clock(1h);
    EXPECT_EQ(ktimer_get_timeout(timers), 1500ms);
    EXPECT_EQ(run_after(1499ms), "");
    step_wall_clock(-2h);
    EXPECT_EQ(run_after(1ms), "cb");
    // Almost 100 days are about 8.64 billion milliseconds, more than an int can hold, so the
    // time-out stops at INT_MAX.
    EXPECT_EQ(poll_timeout(ktimer_get_timeout(timers).value()), INT_MAX);
    advance_clock(24h * 100);
    EXPECT_EQ(ktimer_get_timeout(timers), 0ms);
    EXPECT_EQ(run_after(0ms), "a");
    EXPECT_FALSE(ktimer_get_timeout(timers));
}

TEST_F(Ktimer, ALateRepeatCatchesUpUnlessItIsVeryLate) {
    ktimer_set(timers, 1s, always, a);
    // Due at 1 s and 2 s, it fires twice and is next due at 3 s, 500 ms away.
    EXPECT_EQ(run_after(2500ms), "aa");
    EXPECT_EQ(ktimer_get_timeout(timers), 500ms);
    // At 7.7 s it is 4.7 s late: it fires once, skips what it missed, and counts a full second
    // from now.
    EXPECT_EQ(run_after(5200ms), "a");
    EXPECT_EQ(ktimer_get_timeout(timers), 1s);
}

TEST_F(Ktimer, ResetCancelsTheFirstTimerOfExactlyThatCallbackAndObject) {
    ktimer_set(timers, 10ms, once, b);
    ktimer_set(timers, 20ms, always, a);
    ktimer_set(timers, 25ms, once, a);
    ktimer_set(timers, 35ms, once, a);
    // Cancels the timer of 25 ms alone: the one of 20 ms has another callback, and the one of 35
    // ms comes later. The next call matches nothing and changes nothing.
    ktimer_reset(timers, once, a);
    ktimer_reset(timers, once, c);
    EXPECT_EQ(run_after(22ms), "ba");
    EXPECT_EQ(run_after(8ms), "");
    // The clock is now at 38 ms, past the timer of 35 ms but short of the repeat at 40 ms.
    EXPECT_EQ(run_after(8ms), "a");
}

TEST_F(Ktimer, ACallbackMayArmAndCancelOtherTimers) {
    a.action = [&] {
        ktimer_reset(timers, once, b);
        ktimer_rearm(timers, 0ms, once, c);
    };
    for (probe* each : {&a, &b, &c})
        ktimer_set(timers, 10ms, once, *each);
    // All three are due in this run, but a removes b and moves c, which must then fire once and
    // not twice.
    EXPECT_EQ(run_after(20ms), "ac");
    EXPECT_FALSE(ktimer_get_timeout(timers));
}

TEST_F(Ktimer, OnlyTheEndOfItsObjectOverrulesACallbacksWishToRepeat) {
    // Ends every timer of a, the one of 2 s included. b resets just its own running timer, which
    // its wish to repeat brings back, so the second run gives "b".
    a.action = [&] { ktimer_reset_all(timers, &a); };
    b.action = [&] { ktimer_reset(timers, always, b); };
    ktimer_set(timers, 1s, always, a);
    ktimer_set(timers, 1s, always, b);
    ktimer_set(timers, 2s, once, a);
    EXPECT_EQ(run_after(1s), "ab");
    EXPECT_EQ(run_after(1s), "b");
}

TEST_F(Ktimer, ATimerThatIsAlwaysDueDoesNotHoldTheRun) {
    // Each call takes longer than the interval, so the timer is due again as soon as it returns. A
    // run that went on while anything was due would never end.
    a.action = [] { advance_clock(5s); };
    ktimer_set(timers, 1s, always, a);
    EXPECT_EQ(run_after(1s), "a");
    ktimer_reset_all(timers, &a);

    ktimer_set(timers, 0ms, always, b);
    EXPECT_EQ(run_after(0ms).size(), 1U);
}

} // namespace
} // namespace tipring::test
