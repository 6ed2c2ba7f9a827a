// A line's connections to its media gateway, when that is late, restarts or hangs.
#include "flows/flow.h"

#include <sys/socket.h>

namespace tipring::test {
namespace {

struct GatewayLink : Flow {
    int logged(std::string_view piece) {
        const std::string text = log.text();
        int count = 0;
        // Going on one character after each match finds overlapping ones too and cannot stop
        // before the end of the text.
        for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
            ++count;
        return count;
    }

    // Lifting, dialling and hanging up must give an error tone and send nothing to the peer. The
    // caller's place is handed on, so that a failure points to the test and not to this helper.
    void expect_no_call_possible(place at = {}) {
        handset.send("hd", at);
        handset.send("555", at);
        handset.expect_some({"display LINE ERROR", "bz"}, at);
        handset.send("hu", at);
        peer.expect_nothing(at);
    }
};

TEST_F(GatewayLink, IsTriedEverySecondUntilTheGatewayIsThere) {
    peer.answers["REGISTER"] = 200;
    ASSERT_TRUE(boot());
    gateway.stop();
    advance(3500ms);
    // One attempt each second gives three within 3.5 s.
    EXPECT_EQ(logged("mg connect error!"), 3);
    expect_no_call_possible();

    ASSERT_TRUE(gateway.start());
    advance(10s);
    EXPECT_EQ(gateway.connection_count(), 2); // the monitor and the handshake
    outgoing_call();
}

TEST_F(GatewayLink, RestartBringsTheNewCodecListAndSparesTheOtherLine) {
    start({.lines = 2});
    auto other = outgoing_call("556", 2);
    gateway.stop();
    gateway.options.codecs = {"alaw"};
    ASSERT_TRUE(gateway.start());
    // The restart is noticed a second later: 10 ms before that there is no connection yet, and 10
    // ms after it the line has returned.
    advance(990ms);
    EXPECT_EQ(gateway.connection_count(), 0);
    advance(20ms);
    EXPECT_EQ(logged("restart mg...."), 1);
    dial().first.expect_lines({"m=audio {} RTP/AVP 8"});
    gateway_of(2).expect_media({"on ulaw/0 to 127.0.0.2:4000"});
}

TEST_F(GatewayLink, CallFromBeforeARestartCannotCloseALaterOnesSession) {
    start();
    auto old = outgoing_call();
    handset.send("hf");
    // The call is put on hold first, so that it still exists when its session has vanished with
    // the gateway.
    old.accept("INVITE");
    gateway.stop();
    ASSERT_TRUE(gateway.start());
    advance(1100ms);

    outgoing_call("556");
    old.bye();
    old.expect_response(200);
    // The first call used port 4000 and the new one has 4002, so this shows that ending the old
    // call left the new session open.
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:4002"});
}

TEST_F(GatewayLink, CallInTheSecondAfterARestartIsRefusedRatherThanLeftSilent) {
    start();
    // The gateway is back before the daemon has had a turn, so the address answers again although
    // every earlier session is gone.
    at_once([&] {
        gateway.stop();
        EXPECT_TRUE(gateway.start());
    });
    advance(100ms);
    peer.invite("201").expect_response(606);
    gateway.expect_nothing();

    advance(1s);
    incoming_call();
    // Leaves time for a late reaction to the restart, which would close the new call's session.
    advance(2s);
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:{}"});
}

TEST_F(GatewayLink, CallThatRangThroughARestartIsNotAnsweredIntoSilence) {
    start();
    auto call = peer.invite("201");
    call.expect_response(180);
    gateway.stop();
    ASSERT_TRUE(gateway.start());
    advance(1100ms);
    handset.drain();

    handset.send("hd");
    // The session opened for ringing is gone, so lifting the handset refuses the call. Its record
    // shows 0 0 because it was never connected.
    call.expect_response(486, "INVITE");
    call.ack();
    handset.expect({"ss", "idle", "SCRI", "LED:OFF", "CDR I 555 \"Ann\" 0 0"});
    gateway.expect_media({});
    handset.send("hu");
    incoming_call();
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:4002"});
}

TEST_F(GatewayLink, CallAnsweredAfterARestartIsEndedRatherThanLeftSilent) {
    start();
    auto call = dial();
    call.respond(180);
    gateway.stop();
    ASSERT_TRUE(gateway.start());
    advance(1100ms);
    handset.drain();

    call.answer(200);
    // The peer has already answered, so the call can no longer be refused and has to be ended with
    // BYE.
    call.accept("BYE");
    handset.expect_some({"CONNECTED", "bz", "display CALL END", "CDR O 555 \"\" {} 0"});
    gateway.expect_media({});
    handset.send("hu");
    outgoing_call("556");
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:4002"});
}

TEST_F(GatewayLink, WritingToAGatewayThatHasJustEndedRaisesNoSignal) {
    start();
    auto call = outgoing_call();
    // The write must come before the daemon sees the closed connection. It then fails with a
    // broken pipe, whose signal would by default end the process.
    at_once([&] {
        gateway.stop();
        handset.send("dtmfmute");
    });
    EXPECT_TRUE(log.contains("Broken pipe"));
    handset.send("hu");
    call.accept("BYE");
}

TEST_F(GatewayLink, MonitorAndClientReadTheAddressAlikeAndStrayBytesChangeNothing) {
    gateway.options.address = "127.0.0.1";
    start({.options = "--no-ui --ui /tmp/.ippui0 --mg tcp:127.0.0.1"});
    ASSERT_EQ(gateway.connection_count(), 2);
    // MSG_NOSIGNAL protects the test itself from that signal if the daemon has closed its end.
    for (const int descriptor : gateway.descriptors())
        send(descriptor, "noise", 5, MSG_NOSIGNAL);
    advance(3s);
    EXPECT_EQ(logged("restart mg...."), 0);
    outgoing_call();
}

TEST_F(GatewayLink, SilenceAtTheHandshakeLeavesSipWorking) {
    gateway.silent = true;
    start();
    advance(60s);
    EXPECT_GT(logged("mg client create error!"), 10);
    peer.request("OPTIONS", "201").expect_response(200);
    expect_no_call_possible();

    gateway.silent = false;
    advance(1100ms);
    outgoing_call();
    EXPECT_EQ(gateway.connection_count(), 3);
}

TEST_F(GatewayLink, SilentGatewaysOfSeveralLinesDoNotStarveTheOneThatWorks) {
    gateway_of(2).silent = gateway_of(3).silent = gateway_of(4).silent = true;
    start({.lines = 4});
    for (int round = 0; round < 10; ++round) {
        advance(7s);
        auto call = outgoing_call();
        const instant asked = monotonic_now();
        call.bye();
        // A silent gateway costs 2 s, so three of them in a row take 6 s, and the working line
        // must answer within 7 s.
        EXPECT_LT(call.expect_response(200).arrival - asked, 7s);
        handset.send("hu");
    }
    gateway_of(4).silent = false;
    advance(15s);
    outgoing_call("555", 4);
}

TEST_F(GatewayLink, SilenceFailsACallAfterTwoSecondsAndTheNextOneWorks) {
    start();
    gateway.silent = true;
    const instant began = monotonic_now();
    expect_no_call_possible();
    EXPECT_EQ(std::chrono::round<seconds>(monotonic_now() - began).count(), 2);

    gateway.silent = false;
    outgoing_call();
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:4000"});
}

TEST_F(GatewayLink, SilenceInACallCostsOneWaitAndTheCallStillEnds) {
    start({.options = "--obddtmf 1"});
    auto call = outgoing_call();
    gateway.silent = true;
    const instant began = monotonic_now();
    for (const char* command : {"1", "2", "3", "hu"})
        handset.send(command);
    call.accept("BYE");
    // Each of the four commands would cost 2 s if it waited, 8 s in all. Only the first one does.
    EXPECT_EQ(std::chrono::round<seconds>(monotonic_now() - began).count(), 2);

    gateway.silent = false;
    incoming_call();
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:4002"});
}

} // namespace
} // namespace tipring::test
