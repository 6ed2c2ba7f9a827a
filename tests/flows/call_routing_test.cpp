// Which line a call reaches, and who is kept out: groups, forwarding, waiting, gateways, trunks and Replaces.
#include "flows/flow.h"

namespace tipring::test {
namespace {

// Drives a phone under test with calls from a scripted SIP peer and checks which line rings, what
// status the caller gets and what the handset and gateway are told. The cases start the program
// with their own options, place calls, move the clock with advance() and read the messages back in
// order. The helpers below finish the calls they place, so several can follow one another in a
// case.
class CallRouting : public Flow {
protected:
    void expect_refusal(int status, const std::string& number, const changes& with = {}, place at = {}) {
        auto call = peer.invite(number, with);
        // SIP wants a To tag in a final response; the ACK that follows ends the transaction, as an
        // unacknowledged refusal would be sent again.
        EXPECT_NE(call.expect_response(status, "INVITE", at).parameter("To", "tag"), "");
        call.ack({}, at);
    }

    void expect_forwarded(peer_call call, place at = {}) {
        call.expect_response(302, "INVITE", at)
            .expect_lines({"SIP/2.0 302 Moved Temporarily", "Contact: <sip:777@127.0.0.2>", "To: {};tag={}"}, at);
        call.ack({}, at);
    }

    /// The number of the line that the call rings. The caller gives up.
    int line_for(const std::string& number, int lines, const changes& with = {}) {
        auto call = peer.invite(number, with);
        while (lines > 0 && state(lines) != LS_RINGING)
            --lines;
        call.cancel();
        return lines;
    }
};

// Only the request URI changes: the called number stays 201 and the parameter asks for a
// particular line.
changes to_port(const std::string& port) { return {.uri = "sip:201@127.0.0.1;port=" + port}; }

TEST_F(CallRouting, InvitesThatReachNoLine) {
    start();
    expect_refusal(404, "202");
    expect_refusal(400, "201", {.uri = "sip:127.0.0.1"});
    // A To tag claims an existing dialog, so this INVITE cannot open a new call.
    expect_refusal(400, "201", {.headers = {"To: <sip:201@127.0.0.2>;tag=gone"}});
    expect_refusal(403, "201", to_port("2"));
    // This silence covers the four refusals above; after the bad body only media and line state
    // are checked.
    expect_nothing();
    expect_refusal(400, "201", {.body = "not a description\r\n"});
    gateway.expect_media({});
    expect_state(LS_IDLE);
}

TEST_F(CallRouting, PortParameterThenDefaultLineThenFirstIdleLine) {
    start({.options = "--df-line 2", .lines = 3});
    EXPECT_EQ(line_for("201", 3, to_port("0x1")), 1);
    EXPECT_EQ(line_for("201", 3), 2);
    handset_of(2).send("hd");
    EXPECT_EQ(line_for("201", 3), 3);
    expect_refusal(403, "201", to_port("2"));
}

TEST_F(CallRouting, GroupsHaveTheirOwnLinesAndGateways) {
    start({.options = "--syscfg",
           .store = {"SIP_GROUP_NUM=2", stored_account(0, "201", 0), stored_account(1, "202", 1)},
           .lines = 2});
    auto in = incoming_call("202");
    EXPECT_EQ(in.target, "sip:202@127.0.0.1:5060");
    auto out = outgoing_call("777", 1);
    out.first.expect_lines({"From: <sip:201@127.0.0.2:5060>;user=phone;tag={}", "m=audio 16384 {}"});
    // The peer's first call, the incoming one, uses port 4000 and its second 4002, so these two
    // checks show that the groups' audio is not crossed.
    gateway_of(1).expect_media({"on ulaw/0 to 127.0.0.2:4002"});
    gateway_of(2).expect_media({"on ulaw/0 to 127.0.0.2:4000"});

    out.bye();
    handset_of(2).expect_nothing();
    gateway_of(2).expect_nothing();
    handset.send("hu");
    peer.invite("202").expect_response(180); // it waits, though the other group's line is idle
    handset_of(2).expect_some({"SCRI 555 pending"});
    expect_state(LS_IDLE, 1);
}

TEST_F(CallRouting, TextsNameTheNumberInUse) {
    start({.options = "--mul-num --u2 202"});
    auto in = peer.invite("202");
    // The caller 555 called the second number, so the handset sees the selector #2 in front:
    // #2555. Dialling #2777 works the other way round: the selector is removed and 777 is called
    // from 202.
    handset.expect({"T_OB_DTMF 0", "ci(#2555,Ann)", "rg1"});
    handset.send("hd");
    in.expect_response(200).expect_lines({"Contact: <sip:202@127.0.0.1:5060>"});
    handset.send("hu");
    handset.expect_some({"LINE2 USED 555", "CDR I #2555 \"Ann\" 1700000001 0"});

    const std::string from = "From: <sip:202@127.0.0.2:5060>;user=phone;tag={}";
    auto out = dial("#2777");
    out.first.expect_lines({"To: <sip:777@127.0.0.2>", from});
    out.answer(302, {.headers = {"Contact: <sip:888@127.0.0.2>"}});
    // The redirected call must keep the number chosen by the selector, not fall back to 201.
    peer.expect_invite().first.expect_lines({"To: <sip:888@127.0.0.2>", from});
    handset.send("hu");
    handset.expect_some({"CDR O #2777 \"\" 0 0"});
}

TEST_F(CallRouting, SelectorChoosesTheServer) {
    sip_peer second{"127.0.0.3"};
    // Set before start() so that the second account finds its registration answered.
    second.answers["REGISTER"] = 200;
    start({.options = "--syscfg --mul-svr",
           .store = {"SIP_GROUP_NUM=1", stored_account(2, "201"), stored_account(3, "301", 0, "127.0.0.3")}});
    handset.send("hd");
    drain();
    handset.send("#3555");
    handset.expect({"ss", "display NOT REGISTERED", "bz"});
    // The failed selector does not end dialling; a new number works without hanging up first.
    handset.send("#2555");
    auto call = second.expect_invite();
    call.first.expect_lines({"To: <sip:555@127.0.0.3>", "From: <sip:301@127.0.0.3:5060>;user=phone;tag={}"});
    call.answer();
    handset.send("hu");
    handset.expect_some({"CONNECTED", "LINE2 USED 555", "CDR O #2555 \"\" 1700000001 0"});
    dial("555").first.expect_lines({"From: <sip:201@127.0.0.2:5060>;user=phone;tag={}"});
}

TEST_F(CallRouting, OneCallWaitsAndTheNextIsRefusedAfterRinging) {
    start();
    incoming_call();
    auto waiting = peer.invite("201");
    waiting.expect_response(180);
    auto third = peer.invite("201");
    const std::string tag = third.expect_response(180).parameter("To", "tag");
    // The refusal carries another tag than the 180 before it.
    EXPECT_NE(third.expect_response(486).parameter("To", "tag"), tag);
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:4000", "off"});

    advance(180s);
    waiting.expect_response(408);
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:4000"});
}

TEST_F(CallRouting, BusyWithoutCallWaiting) {
    start({.options = "--nowait"});
    handset.send("hd");
    // Clears what lifting the handset produced, so that expect_nothing() below judges the refused
    // call alone.
    drain();
    expect_refusal(486, "201");
    expect_nothing();
}

TEST_F(CallRouting, DialToneGivesWayToACallForUserType2) {
    start({.options = "--user-type 2"});
    handset.send("hd");
    drain();
    peer.invite("201");
    handset.expect({"T_OB_DTMF 0", "idle", "ci(555,Ann)", "rg1"});
}

TEST_F(CallRouting, ForwardAlwaysSparesACallThatReplacesOurs) {
    start({.options = "-t 1 -f 777"});
    expect_forwarded(peer.invite("201"));
    expect_nothing();

    auto old = outgoing_call();
    // Replaces names the call in progress, so this INVITE takes it over instead of being
    // forwarded; the phone then ends the old call itself.
    auto call = peer.invite("201", {.headers = {"From: \"Cy\" <sip:888@x>", "Replaces: " + old.replaces()}});
    call.expect_response(200);
    call.ack();
    old.accept("BYE");
    expect_state(LS_CONNECTED);
}

TEST_F(CallRouting, ForwardWhenBusy) {
    start({.options = "-t 2 -f 777"});
    auto first = peer.invite("201");
    first.expect_response(180);
    expect_forwarded(peer.invite("201"));
    // Mode 2 forwards on busy only, so a call that already rings stays past the 30 seconds at
    // which mode 3 would forward it.
    advance(60s);
    first.expect_nothing();
}

TEST_F(CallRouting, ForwardOnNoAnswer) {
    start({.options = "-t 3 -f 777"});
    auto call = peer.invite("201");
    call.expect_response(180);
    drain();
    // Stops one millisecond short of the 30 second limit, to pin the exact moment of forwarding.
    advance(29'999ms);
    expect_nothing();
    advance(1ms);
    expect_forwarded(call);
    handset.expect({"ss", "idle", "SCRI", "LED:OFF", "CDR I 555 \"Ann\" 0 0"});
    gateway.expect_media({});

    incoming_call();
    // A call that waits behind an answered one is not forwarded on no answer.
    peer.invite("201").expect_response(180);
    advance(60s);
    peer.expect_nothing();
}

// Runs the no-answer modes, 3 and 4, without a -f number. There is nowhere to forward to, so the
// 30 second mark passes without effect and the ordinary limit of 180 seconds ends the call.
class ForwardingWithoutANumber : public CallRouting, public testing::WithParamInterface<const char*> {};
INSTANTIATE_TEST_SUITE_P(, ForwardingWithoutANumber, testing::Values("3", "4"));

TEST_P(ForwardingWithoutANumber, RingsAsLongAsAnyCallAndEndsWith408) {
    start({.options = format("-e 3600 -t %s", GetParam())});
    auto call = peer.invite("201");
    call.expect_response(180);
    drain();
    advance(179'999ms);
    call.expect_nothing();
    advance(1ms);
    call.expect_response(408);
    call.ack();
    handset.expect({"ss", "idle", "SCRI", "LED:OFF", "CDR I 555 \"Ann\" 0 0"});
}

TEST_F(CallRouting, ForwardWhenBusyOrOnNoAnswer) {
    start({.options = "-t 4 -f 777"});
    auto first = peer.invite("201");
    // The first call is still ringing, which already counts as busy, so the second is forwarded at
    // once and the first only after its 30 seconds.
    expect_forwarded(peer.invite("201"));
    advance(30s);
    expect_forwarded(first);
}

TEST_F(CallRouting, DialToneGivesWayOnlyToACallForAnyLine) {
    start({.options = "--user-type 2 --df-line 2", .lines = 3}); // the group lists line 3 first
    handset_of(3).send("hd");
    handset_of(2).send("hd");
    drain();
    EXPECT_EQ(line_for("201", 3, to_port("3")), 0); // a line asked for by number must have its handset down
    EXPECT_EQ(line_for("201", 3), 3);               // and so must the default line; any other may have dial tone
}

TEST_F(CallRouting, GatewayPassesTheCalledNumberToItsLeastUsedLine) {
    start({.options = "--gateway 2 --gw-prefix 9 --nowait", .lines = 2});
    expect_refusal(404, "8123");
    auto call = peer.invite("9123");
    call.expect_response(100);
    // No 180 is sent: the handset side has been given the number to call on, and giving up there
    // turns into a 503.
    call.expect_nothing();
    handset.expect({"T_OB_DTMF 0", "ci(555,Ann)", "fw9123"});
    handset.send("hu");
    call.expect_response(503);

    peer.invite("201");
    handset_of(2).expect({"T_OB_DTMF 0", "ci(555,Ann)", "rg1"});
    peer.invite("9124");
    expect_refusal(503, "9125");
}

TEST_F(CallRouting, PeerToPeerNeedsNoServer) {
    start({.account = "--p2p"});
    // Without a server the called name is not compared with an account, so any user part rings.
    auto in = incoming_call("anyone");
    handset.send("hu");
    in.accept("BYE");

    for (const char* address : {"127.0.0.2", "sip:555@127.0.0.2"}) {
        auto out = outgoing_call(address);
        out.first.expect_lines({"From: \"P2P\" <sip:127.0.0.1@127.0.0.1:5060;user=phone>;tag={}"});
        gateway.expect_media({"on ulaw/0 to 127.0.0.2:{}"});
        handset.send("hu");
        out.accept("BYE");
    }
}

TEST_F(CallRouting, TrunkListAdmitsWholeAddressesAndWildcards) {
    start({.options = "--trunk-gw 127.0.0.2,127.0.1.x"});
    const std::pair<const char*, int> senders[] = {
        {"127.0.0.2:5070", 180}, {"127.0.0.20", 403}, {"127.0.1.77", 180}, {"127.0.10.1", 403}};
    for (const auto& [address, status] : senders) {
        sip_peer sender{address};
        auto call = sender.invite("201");
        call.expect_response(status);
        // Frees the line for the next sender.
        call.cancel();
        gateway.expect_media({});
    }
}

TEST_F(CallRouting, ReplacesTakesOverEvenAHeldCall) {
    start();
    auto old = incoming_call();
    old.hold();
    advance(10s);
    auto call = peer.invite("201", {.headers = {"From: \"Cy\" <sip:888@x>", "Replaces: " + old.replaces()}});
    call.expect_response(200);
    call.ack();
    old.accept("BYE");
    expect_state(LS_CONNECTED);
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:4002"});

    advance(5s);
    call.bye();
    // The record holds the new call's own times: the clock stood at 1700000001, the takeover came
    // 10 seconds later, and the call lasted 5.
    handset.expect_some({"callstate 888,Cy,0", "CDR I 888 \"Cy\" 1700000011 5"});
}

TEST_F(CallRouting, ReplacesMustNameAnAnsweredCurrentCallExactly) {
    start();
    const auto expect_481 = [&](const std::string& replaces, place at = {}) {
        drain();
        expect_refusal(481, "201", {.headers = {"Replaces: " + replaces}}, at);
        expect_nothing(at);
    };
    auto call = peer.invite("201");
    const std::string to_tag = ";to-tag=" + call.expect_response(180).parameter("To", "tag");
    const std::string from_tag = ";from-tag=" + call.first.parameter("From", "tag");
    // Correct in every part, but the call is still ringing and not yet answered.
    expect_481(call.replaces());

    handset.send("hd");
    call.ack();
    expect_481(call.call_id);
    // From here one part at a time gets an extra 0 while the others stay right, so call ID and
    // both tags must match in full.
    expect_481(call.call_id + "0" + to_tag + from_tag);
    expect_481(call.call_id + to_tag + "0" + from_tag);
    expect_481(call.call_id + to_tag + from_tag + "0");

    handset.send(":hold");
    call.accept("INVITE");
    // The phone itself has now put the call on hold, so it is no longer current; a call held by
    // the peer, as in the case above, can be replaced.
    expect_481(call.replaces());
}

} // namespace
} // namespace tipring::test
