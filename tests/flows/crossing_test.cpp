// Things that happen in an order that nobody intends.
#include "flows/flow.h"

namespace tipring::test {
namespace {

using Crossing = Flow;

TEST_F(Crossing, TargetAnswersAfterTheUserHasPassedTheCallOn) {
    start();
    auto first = incoming_call();
    first.refer("<sip:700@127.0.0.2>");
    auto target = peer.expect_invite();
    for (const char* command : {":transfer", "600", "hu"})
        handset.send(command);

    target.answer();
    target.accept("BYE");
    gateway.expect_media({"off {}"});
}

} // namespace
} // namespace tipring::test
