// When the loop sleeps, and by which clock it wakes.
#include "app/loop.h"
#include "flows/flow.h"

namespace tipring::test {
namespace {

struct Loop : Flow {
    /// How long the first message takes when the loop, after `cause`, may sleep as long as it likes.
    milliseconds delay_after(const std::function<void()>& cause) {
        const instant began = monotonic_now();
        at_once([&] {
            cause();
            for (int turn = 0; turn < 6; ++turn)
                app_turn(application(), milliseconds::max());
        });
        return std::chrono::floor<milliseconds>(peer.take().at(0).arrival - began);
    }
};

TEST_F(Loop, DoesNotSleepOnAQueuedEvent) {
    start();
    EXPECT_LT(delay_after([&] { peer.request("OPTIONS", "201"); }), 5ms);
    EXPECT_LT(delay_after([&] { handset.send("MSG 555\nhello"); }), 5ms);
}

TEST_F(Loop, RefreshComesOnTimeAfterTheDateWasSetBack) {
    ASSERT_TRUE(boot({.options = "--update-systime -e 120"}));
    peer.respond(peer.expect_request("REGISTER"), 200,
                 {.headers = {"Expires: 120", "Date: Sat, 13 Nov 2010 23:29:00 GMT"}});
    advance(30s);
    EXPECT_LT(wall_seconds(), 1'300'000'000);
    step_wall_clock(-3600s);
    advance(29s);
    peer.expect_nothing();
    advance(2s);
    peer.expect_request("REGISTER");
}

} // namespace
} // namespace tipring::test
