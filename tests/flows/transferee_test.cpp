// The peer passes our call on with a REFER, and we call the target.
#include "flows/services.h"

namespace tipring::test {
namespace {

class Transferee : public Services {
protected:
    peer_call begin(const std::string& options = "") {
        start_with(options);
        return incoming_call();
    }

    /// Gives our call to the target.
    peer_call refer(peer_call& call, const std::string& target = "<sip:777@127.0.0.2>", place at = {}) {
        call.refer(target);
        call.expect_response(202, "REFER", at);
        handset.expect({"T_OB_DTMF 0"}, at);
        return peer.expect_invite(at);
    }

    static void accept_report(peer_call& call, const std::string& status_line, place at = {}) {
        call.accept("NOTIFY", 200, {}, at)
            .expect_lines({"Event: refer", "Subscription-State: terminated", "Content-Type: message/sipfrag"}, at)
            .expect_body({"SIP/2.0 " + status_line}, at);
    }

    /// The target has refused, and the call with the transferor outlives the transfer.
    void expect_call_goes_on(peer_call& call, place at = {}) {
        accept_report(call, "480 Remote Busy", at);
        gateway.expect_media({on(call)}, at);
        advance(5s);
        peer.expect_nothing(at);
        handset.expect_nothing(at);
        expect_state(LS_CONNECTED, 1, at);
    }
};

class TransfereeInMode : public Transferee, public testing::WithParamInterface<int> {
protected:
    peer_call ann = begin("--mode " + std::to_string(GetParam()));
};
INSTANTIATE_TEST_SUITE_P(, TransfereeInMode, testing::Values(0, 2, 4, 5));

TEST_P(TransfereeInMode, TargetAnswersAndTakesTheTransferorsPlace) {
    advance(10s);
    auto target = refer(ann);
    target.first.expect_lines({"INVITE sip:777@127.0.0.2:5060;transport=udp SIP/2.0"});
    gateway.expect_media({off(ann), "off"});
    target.respond(180);
    advance(3s);
    target.answer();
    accept_report(ann, "200 OK");
    handset.expect({"callstate 777,,0", "SCRI", "LED:OFF"});
    gateway.expect_media({off(ann), on(target)});

    advance(1999ms);
    peer.expect_nothing();
    advance(1ms);
    ann.accept("BYE");
    handset.expect_nothing();
    gateway.expect_media({on(target)});

    handset.send("hu");
    target.accept("BYE");
    handset.expect({"idle", "SCRI", "LED:OFF", "CDR O 777 \"\" 1700000014 2"});
    expect_all_over();
}

TEST_P(TransfereeInMode, TargetThatRefusesAfterRingingEndsTheCall) {
    for (const bool held : {false, true}) {
        if (held) {
            handset.send("hu");
            ann = incoming_call();
            ann.hold();
            drain();
        }
        auto target = refer(ann);
        target.respond(180);
        target.answer(404);
        accept_report(ann, "480 Remote Busy");
        ann.accept("BYE");
        if (GetParam() == 2 && held)
            handset.expect({"REPLACE 777", "ss", "display VACANT NUMBER", "bz", "CDR O 555 \"Ann\" 0 0"});
        else if (GetParam() == 5 && !held)
            handset.expect({"REPLACE 777", "display VACANT NUMBER", "bz", "CDR O 555 \"Ann\" 0 0"});
        else
            handset.expect({"REPLACE 777", "bz", "display CALL END", "CDR I 555 \"Ann\" 1700000001 0"});
        gateway.expect_media({});
    }
}

TEST_F(Transferee, HeldLineIsRetrievedByTheTargetsAnswer) {
    auto ann = begin();
    ann.hold();
    drain();
    auto target = refer(ann, "<sip:777@127.0.0.2?Replaces=a-1%40pbx%3Bto-tag%3D2%3Bfrom-tag%3D3>");
    const texts lines = {"INVITE sip:777@127.0.0.2:5060;transport=udp SIP/2.0",
                         "Replaces: a-1@pbx;to-tag=2;from-tag=3"};
    target.first.expect_lines(lines);
    EXPECT_TRUE(log.contains("\tReplaces:a-1@pbx;to-tag=2;from-tag=3\n"));
    target.answer(407, challenge(407));
    target.accept("INVITE").expect_lines(lines).expect_digest("Proxy-Authorization", "bob", "secret");
    accept_report(ann, "200 OK");
    handset.expect({"ss", "retrieved", "SCRI", "LED:OFF", "callstate 777,,0", "SCRI", "LED:OFF"});

    end_from_afar(ann);
    advance(5s);
    handset.expect_nothing();
    peer.expect_nothing();
    gateway.expect_media({on(target)});
}

TEST_F(Transferee, AudioComesBackWhenTheTargetNeverRings) {
    auto ann = begin();
    for (const int status : {302, 486, 503}) {
        SCOPED_TRACE(status);
        refer(ann, "777").answer(status, {.headers = {"Contact: <sip:888@127.0.0.2>"}});
        expect_call_goes_on(ann);
    }

    refer(ann);
    while (gateway.media().size() == 2) // until the INVITE times out
        advance(1s);
    expect_call_goes_on(ann);

    auto silent = refer(ann);
    silent.respond(100);
    advance(180s);
    accept_cancel(silent);
    expect_call_goes_on(ann);
}

TEST_F(Transferee, ReferThatCannotBeFollowedIsRefused) {
    auto ann = begin();
    ann.request("REFER");
    ann.expect_response(400);
    peer.request("REFER", "201", {.headers = {"Refer-To: <sip:777@127.0.0.2>"}}).expect_response(400);

    gateway.refused = {MG_OPEN_CHANNEL};
    ann.refer("<sip:777@127.0.0.2>");
    ann.expect_response(400);
    gateway.expect_media({on(ann)});
    gateway.refused = {};

    hold(ann);
    ann.refer("<sip:777@127.0.0.2>");
    ann.expect_response(400);
    handset.send(":hold");
    accept_resume(ann);
    drain();

    refer(ann);
    ann.refer("<sip:888@127.0.0.2>");
    ann.expect_response(400);
    peer.expect_nothing();
}

TEST_F(Transferee, TargetInAngleBracketsThatNamesNoHostIsRefused) {
    auto ann = begin();
    for (const std::string target : {"<tel:+1555>", "<sip:777@127.0.0.2?Route=%3Csip:x;lr%3E>"}) {
        SCOPED_TRACE(target);
        ann.refer(target);
        ann.expect_response(400);
        peer.expect_nothing();
    }
    refer(ann, "777").first.expect_lines({"INVITE sip:777@127.0.0.2:5060;transport=udp SIP/2.0"});
}

TEST_F(Transferee, TargetPortThatIsNoPortNumberCountsAsNone) {
    auto ann = begin();
    for (const std::string written : {"-1", "99999", "5062a"}) {
        SCOPED_TRACE(written);
        auto target = refer(ann, "<sip:777@127.0.0.2:" + written + ">");
        target.first.expect_lines({"INVITE sip:777@127.0.0.2:5060;transport=udp SIP/2.0", "To: <sip:777@127.0.0.2>",
                                   "From: \"Bob\" <sip:201@127.0.0.2:5060;user=phone>;tag={}"});
        target.answer(486);
        expect_call_goes_on(ann);
    }
}

TEST_F(Transferee, TransferorsByeCancelsTheCallToTheTarget) {
    auto ann = begin();
    auto target = refer(ann);
    target.respond(180);
    end_from_afar(ann);
    accept_cancel(target);
    handset.expect({"bz", "display CALL END", "CDR I 555 \"Ann\" 1700000001 0"});
    expect_all_over(LS_CALL_END);
}

TEST_F(Transferee, HangingUpEndsBothCalls) {
    start_with();
    for (const bool held : {false, true}) {
        auto ann = incoming_call();
        if (held)
            ann.hold();
        drain();
        auto target = refer(ann);
        target.respond(180);
        handset.send("hu");
        accept_cancel(target);
        handset.expect({"idle", "SCRI", "LED:OFF", "CDR I 555 \"Ann\" {} 0"});
        if (held)
            advance(2s);
        ann.accept("BYE");
        expect_all_over();
    }
}

TEST_F(Transferee, TargetTakesThePlaceOfACallThatWasHeldMeanwhile) {
    auto ann = begin();
    auto target = refer(ann);
    hold(ann);
    target.answer();
    accept_report(ann, "200 OK");
    accept_hold(target);
    advance(2s);
    ann.accept("BYE");
    gateway.expect_media({off(target)});

    handset.send(":hold");
    accept_resume(target);
    handset.expect({"ss", "callstate 777,,2", "SCRI", "LED:OFF"});
}

TEST_F(Transferee, TransferorTakenBackMeanwhileIsNotHeardOnceTheTargetAnswers) {
    auto ann = begin();
    auto target = refer(ann);
    target.respond(180);
    hold(ann);
    handset.send(":hold");
    accept_resume(ann);
    gateway.expect_media({on(ann), "off"});
    target.answer();
    accept_report(ann, "200 OK");
    gateway.expect_media({off(ann), on(target)});
    advance(2s);
    ann.accept("BYE");
    gateway.expect_media({on(target)});
}

TEST_F(Transferee, TargetAnsweredAfterAGatewayRestartIsEndedRatherThanLeftSilent) {
    auto ann = begin();
    auto target = refer(ann);
    target.respond(180);
    gateway.stop();
    ASSERT_TRUE(gateway.start());
    advance(1100ms);
    drain();

    target.answer();
    target.accept("BYE");
    accept_report(ann, "480 Remote Busy");
    gateway.expect_media({});
    advance(5s);
    peer.expect_nothing();
    handset.expect_nothing();
    expect_state(LS_CONNECTED); // the call with the transferor goes on, as every call through a restart does
    handset.send("hu");
    ann.accept("BYE");
}

} // namespace
} // namespace tipring::test
