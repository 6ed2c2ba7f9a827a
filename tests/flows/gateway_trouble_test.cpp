// Calls while the media gateway refuses, hangs or restarts.
#include "flows/flow.h"

namespace tipring::test {
namespace {

using GatewayTrouble = Flow;

// The refused session is ended again, so nothing is left open at the gateway. The caller gets 606,
// and a call that the user dials shows an error without any INVITE being sent.
TEST_F(GatewayTrouble, ChannelThatWillNotOpenCostsOnlyItsOwnCall) {
    start();
    auto first = incoming_call();
    gateway.refused = {MG_OPEN_CHANNEL};
    peer.invite("201").expect_response(606);
    gateway.expect({"session 2: refused open_channel{}", "session 2: ended"});

    handset.send("hf");
    first.accept("INVITE");
    drain();
    handset.send("777");
    handset.expect({"T_OB_DTMF 0", "ss", "display LINE ERROR", "bz"});
    gateway.expect({"session 3: refused open_channel{}", "session 3: ended"});
    peer.expect_nothing();

    // The first call was on hold all the while and comes back with its session and port 4000
    // intact.
    handset.send("hf");
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:4000"});
}

TEST_F(GatewayTrouble, CallThatOpenedNoSessionClosesNone) {
    start({.options = "--trunk-gw 127.0.0.2"});
    // An open session is needed here, since the rejected caller could otherwise not close a wrong
    // one.
    incoming_call();
    sip_peer stranger{"127.0.0.3"};
    stranger.invite("201").expect_response(403);
    gateway.expect_nothing();
}

TEST_F(GatewayTrouble, CallFromBeforeARestartLeavesNewSessionsAlone) {
    start();
    auto old = incoming_call();
    gateway.stop();
    // Refused because the gateway is down, yet it uses up a port: the three calls have 4000, 4002
    // and 4004.
    peer.invite("201").expect_response(606);
    advance(3s);
    ASSERT_TRUE(gateway.start());
    advance(1s);

    peer.invite("201").expect_response(180);
    gateway.drain();
    old.bye();
    // The old call's session went with the restart, so its end must send nothing that could hit a
    // new session.
    gateway.expect_nothing();
    handset.send("hf");
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:4004"});
}

TEST_F(GatewayTrouble, FrozenGatewayFailsOneRequestAfterTwoSeconds) {
    start();
    gateway.silent = true;
    const instant sent = monotonic_now();
    const auto waited = peer.invite("201").expect_response(606).arrival - sent;
    // Rounded down to whole milliseconds, the wait is exactly one timeout, so the request is not
    // tried a second time.
    EXPECT_EQ(std::chrono::floor<milliseconds>(waited), 2000ms);

    gateway.silent = false;
    // The request that failed must leave no session behind once the gateway responds again.
    gateway.expect_media({});
    incoming_call();
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:4002"});
}

TEST_F(GatewayTrouble, ConnectionThatTimedOutIsNotUsedAgain) {
    start({.options = "--obddtmf 1"});
    auto call = incoming_call();
    gateway.silent = true;
    handset.send("1");
    const instant given_up = monotonic_now();
    handset.send("2");
    // The first digit has waited out the timeout and given up the connection. The second must fail
    // at once rather than wait again.
    EXPECT_LT(monotonic_now() - given_up, 1ms);

    gateway.silent = false;
    handset.send("hu");
    call.accept("BYE");
    outgoing_call();
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:4002"});
}

TEST_F(GatewayTrouble, AnswerConnectsThoughTheGatewayRefusesItsFormat) {
    start();
    gateway.refused = {MG_SET_CHANNEL_INFO};
    outgoing_call();
    // The call counts as connected, but its channel stays off because no format was accepted.
    gateway.expect_media({"off"});
}

} // namespace
} // namespace tipring::test
