// The user passes a call on: blind, attended, thinking better of it, and getting the party back when it fails.
#include "flows/services.h"

namespace tipring::test {
namespace {

constexpr const char* refer_to_target = "Refer-to: <sip:777@127.0.0.2>";

class Transferor : public Services {
protected:
    /// Up to the REFER, which is left unanswered. The texts are drained.
    void refer_blind(peer_call& call, place at = {}) {
        hold(call, ":transfer", at);
        handset.send("777");
        handset.send("hu");
        call.expect_request("REFER", at).expect_lines({refer_to_target}, at);
        drain();
    }

    /// The same after talking to the target, whose call it gives.
    peer_call refer_attended(peer_call& call, place at = {}) {
        auto target = consult(call, at);
        target.answer();
        handset.send("hu");
        call.expect_request("REFER", at).expect_lines({refer_to_replacing("777", target)}, at);
        drain();
        return target;
    }

    static void notify(peer_call& call, const std::string& status_line, place at = {}) {
        call.notify(status_line);
        call.expect_response(200, "NOTIFY", at);
    }

    /// The line rings, and the party is there again when the user picks up.
    void expect_ring_back(peer_call& call, place at = {}) {
        handset.expect({"rg1", "display TRANSFER FAILED"}, at);
        advance(5s); // the call outlives the transfer's release
        handset.send("hd");
        accept_resume(call, at);
        gateway.expect_media({on(call)}, at);
        peer.expect_nothing(at);
    }
};

class TransferorTexts : public InEachDialect {};
INSTANTIATE_TEST_SUITE_P(, TransferorTexts, newer_dialects, InEachDialect::name);

TEST_P(TransferorTexts, BlindTransfer) {
    start_with();
    auto ann = incoming_call();
    handset.send(":transfer");
    accept_hold(ann);
    expect_texts({"LED:ON", "dial", "dl"}, {}, {report("CT-DIAL", "reason: transfer\n")});
    handset.send("777#");
    expect_texts({"ss", "display HANGUP FOR BLNDXFR"}, {},
                 {report("CT-WAITING", "message: HANGUP FOR BLIND TRANSFER\n")});

    advance(1999ms);
    handset.send("hu");
    ann.accept("REFER", 202)
        .expect_lines({"REFER sip:555@127.0.0.2:5060 SIP/2.0", refer_to_target, "Referred-by: sip:201@127.0.0.2"});
    expect_texts({"idle", "SCRI", "LED:OFF"}, {}, {report("IDLE", "pending: \n")});

    for (const char* progress : {"100 Trying", "180 Ringing", "200 OK"}) {
        advance(170s);
        gateway.expect_media({off(ann)});
        ann.notify(progress);
        ann.expect_response(200);
    }
    ann.accept("BYE");
    expect_all_over();
    handset.expect_nothing();
}

TEST_P(TransferorTexts, AttendedTransfer) {
    start_with();
    auto ann = incoming_call();
    hold(ann, ":transfer");
    handset.send("777");
    drain();
    advance(2s);
    auto target = peer.expect_invite();
    target.first.expect_lines({"INVITE sip:777@127.0.0.2:5060;transport=udp SIP/2.0"});
    expect_texts({"T_OB_DTMF 0", "ss", "display CONNECTING 777"}, {},
                 {"T_OB_DTMF 0", report("DIALING", "number: 777\n")});
    target.answer();
    gateway.expect_media({off(ann), on(target)});
    handset.send("4"); // a key for the target, which is not a new number
    drain();

    handset.send("hu");
    ann.accept("REFER", 202).expect_lines({refer_to_replacing("777", target)});
    expect_texts({"idle", "SCRI", "LED:OFF"}, {}, {"idle", report("IDLE", "pending: \n")});
    target.expect_nothing();

    end_from_afar(target);
    gateway.expect_media({off(ann)});
    ann.notify("200 OK");
    ann.expect_response(200);
    ann.accept("BYE");
    expect_all_over();
    handset.expect_nothing();
}

TEST_P(TransferorTexts, FailedTransferRingsBack) {
    start_with();
    auto ann = incoming_call();
    const auto fail_to_transfer = [&] {
        hold(ann, ":transfer");
        handset.send("777");
        handset.send("hu");
        drain();
        ann.accept("REFER", 403);
        expect_texts({"rg1", "display TRANSFER FAILED"}, {}, {report("CT-FAILED")});
        gateway.expect_media({off(ann)});
    };
    fail_to_transfer();
    advance(6s);
    handset.send("hd");
    accept_resume(ann);
    expect_texts({"ss", "dial", "callstate 555,Ann,6", "SCRI", "LED:OFF"}, {},
                 {report("CONNECTED", details("555", "Ann", 6) + "\npending: \n")});

    fail_to_transfer();
    end_from_afar(ann);
    expect_texts({"ss", "idle", "SCRI", "LED:OFF"}, {}, {report("IDLE", "pending: \n")});
    expect_all_over();
}

TEST_P(TransferorTexts, TransferAgainTakesTheCallBack) {
    start_with();
    auto ann = incoming_call();
    const auto take_back = [&](int duration) {
        drain();
        handset.send(":transfer");
        accept_resume(ann);
        expect_texts({"ss", "callstate 555,Ann," + std::to_string(duration), "SCRI", "LED:OFF"}, {},
                     {report("CONNECTED", details("555", "Ann", duration) + "\npending: \n")});
        gateway.expect_media({on(ann)});
    };
    hold(ann, ":transfer");
    take_back(0);

    int duration = 0;
    for (const int status : {100, 180, 183, 486}) {
        auto target = consult(ann);
        status < 200 ? target.respond(status) : target.answer(status);
        take_back(duration += 2);
        if (status < 200)
            accept_cancel(target);
    }
    peer.expect_nothing();
}

TEST_F(Transferor, PartyThatCannotBeTakenBackStaysHeldAndTheLogSaysWhere) {
    start_with();
    auto ann = incoming_call();
    hold(ann, ":transfer");
    const auto refuse_resume = [&](line_state state, const char* logged, const char* not_logged) {
        SCOPED_TRACE(state);
        gateway.refused = {MG_SET_CHANNEL_ENABLE};
        log.clear();
        handset.send(":transfer");
        peer.expect_nothing();
        handset.expect_nothing();
        expect_state(state);
        EXPECT_TRUE(log.contains(logged));
        EXPECT_FALSE(log.contains(not_logged));
        gateway.refused = {};
    };
    refuse_resume(LS_CT_DIAL, "reinvite failed!", "reinvite falied");
    handset.send("777");
    advance(2s);
    auto target = peer.expect_invite();
    target.respond(180);
    drain();
    refuse_resume(LS_REMOTE_RINGING, "reinvite failed!", "reinvite falied");
    target.answer(486);
    drain();
    refuse_resume(LS_REMOTE_BUSY, "reinvite falied", "reinvite failed!");

    handset.send(":transfer");
    accept_resume(ann);
    expect_state(LS_CONNECTED);
    handset.send("hu");
    ann.accept("BYE");
    EXPECT_FALSE(log.contains("not in transfer mode!"));

    dial().answer(486);
    handset.send(":transfer");
    expect_state(LS_REMOTE_BUSY);
    EXPECT_TRUE(log.contains("not in transfer mode!"));
}

TEST_F(Transferor, OldDialectDoesNotTransfer) {
    start_with("--oldui");
    incoming_call();
    handset.send(":transfer");
    expect_nothing();
    expect_state(LS_CONNECTED);
}

TEST_F(Transferor, HangingUpBeforeTheTargetAnswersIsBlind) {
    start_with();
    for (const int status : {100, 180, 183}) {
        auto ann = incoming_call();
        auto target = consult(ann);
        target.respond(status);
        handset.send("4"); // with early media it is a key for the target
        drain();
        handset.send("hu");
        accept_cancel(target);
        ann.accept("REFER", 202).expect_lines({refer_to_target});
        handset.expect({"idle", "SCRI 555 pending", "LED:ON", "CDR O 777 \"\" 0 0", "SCRI", "LED:OFF"});
        notify(ann, "200 OK");
        ann.accept("BYE");
        expect_all_over();
    }
}

TEST_F(Transferor, TargetThatCannotBeCalledCanStillBeReferredTo) {
    start_with();
    auto ann = incoming_call();
    hold(ann, ":transfer");
    gateway.refused = {MG_OPEN_CHANNEL};
    handset.send("777");
    advance(2s);
    handset.expect({"ss", "display HANGUP FOR BLNDXFR", "T_OB_DTMF 0", "ss", "display LINE ERROR", "bz"});
    handset.send("hu");
    ann.expect_request("REFER").expect_lines({refer_to_target});
}

TEST_F(Transferor, ConsultationAnsweredAfterAGatewayRestartStillHandsThePartyOver) {
    start_with();
    auto ann = incoming_call();
    auto target = consult(ann);
    gateway.stop();
    ASSERT_TRUE(gateway.start());
    advance(1100ms);
    target.answer();
    handset.send("hu");
    ann.expect_request("REFER").expect_lines({refer_to_replacing("777", target)});
    target.expect_nothing();
}

TEST_F(Transferor, ReferThatCannotBeSentLeavesThePartyHeld) {
    start_with();
    auto ann = incoming_call();
    hold(ann, ":transfer");
    handset.send("#7"); // cut at the '#', nothing is left of it
    drain();
    handset.send("hu");
    handset.expect({"idle", "SCRI 555 pending", "LED:ON"});
    peer.expect_nothing();
    gateway.expect_media({off(ann)});
}

TEST_F(Transferor, ChallengedReferKeepsItsTarget) {
    start_with();
    auto ann = incoming_call();
    auto target = refer_attended(ann);
    ann.respond(407, challenge(407));
    const auto again = ann.expect_request("REFER").expect_digest("Proxy-Authorization", "bob", "secret");
    EXPECT_EQ("Refer-to: " + again.header("Refer-To"), refer_to_replacing("777", target));
    again.expect_head({"{}", "Via: {}", "From: {}", "To: {}", "Call-ID: {}", "CSeq: {}", "Contact: {}",
                       "Proxy-Authorization: {}", "Max-Forwards: 30", "User-Agent: KVR SIP", "Refer-To: {}",
                       "Referred-By: sip:201@127.0.0.2", "Supported: replaces", "Content-Length: 0"});

    notify(ann, "200 OK"); // it overtakes the answer to the REFER
    ann.respond(202);
    ann.accept("BYE");
    advance(1999ms);
    target.expect_nothing();
    advance(1ms);
    target.accept("BYE");
    expect_all_over();
}

TEST_F(Transferor, EveryFailureGivesThePartyBack) {
    start_with();
    auto ann = incoming_call();
    for (const int status : {302, 404, 503, 603}) {
        SCOPED_TRACE(status);
        refer_blind(ann);
        ann.respond(status);
        expect_ring_back(ann);

        refer_blind(ann);
        ann.respond(202);
        notify(ann, std::to_string(status) + " No");
        expect_ring_back(ann);
    }

    refer_blind(ann);
    ann.respond(202);
    advance(179s);
    handset.expect_nothing();
    advance(1s);
    expect_ring_back(ann);

    refer_blind(ann); // and never answered
    advance(40s);
    expect_ring_back(ann);
}

TEST_F(Transferor, FailedAttendedTransferEndsTheConsultation) {
    start_with();
    auto ann = incoming_call();
    auto target = refer_attended(ann);
    notify(ann, "486 Busy Here");
    ann.respond(202);
    target.accept("BYE");
    expect_ring_back(ann);
}

TEST_F(Transferor, FailureWhileTheLineIsBusyLeavesThePartyHeld) {
    start_with();
    auto ann = incoming_call();
    refer_blind(ann);
    ann.respond(202);
    auto other = outgoing_call("888");
    notify(ann, "486 Busy Here");
    advance(3s);
    handset.expect({"callstate 888,,0", "SCRI 555 pending", "LED:ON"});
    gateway.expect_media({off(ann), on(other)});

    handset.send("hf");
    accept_hold(other);
    accept_resume(ann);
}

TEST_F(Transferor, PartiesMayHangUpBeforeTheReferIsAnswered) {
    start_with();
    auto ann = incoming_call();
    auto target = refer_attended(ann);
    ann.respond(100);
    end_from_afar(ann);
    advance(2s);
    target.accept("BYE");
    expect_all_over();

    ann = incoming_call();
    target = refer_attended(ann);
    end_from_afar(target);
    gateway.expect_media({off(ann)});
    ann.respond(403);
    expect_ring_back(ann);
}

TEST_F(Transferor, HeldPartyThatHasGoneIsNotTransferred) {
    start_with("--max-pending-call 3");
    auto ann = incoming_call();
    auto cy = waiting_call();
    hold(ann, ":transfer");
    handset.send("777");
    end_from_afar(ann);
    drain();
    handset.send("hu");
    handset.expect({"idle", "SCRI 666 pending", "LED:ON"});

    handset.send("hd");
    handset.send(":transfer"); // nor is one that only waits
    expect_state(LS_DIAL);
    handset.send("hf");
    accept_answer(cy);
    auto target = consult(cy);
    target.answer();
    end_from_afar(cy);
    auto late = waiting_call("667");
    handset.send("hu");
    target.accept("BYE");
    peer.expect_nothing();
}

TEST_F(Transferor, TransferIsForgottenOnceTheCallIsTakenBack) {
    start_with();
    auto ann = incoming_call();
    auto target = consult(ann);
    target.answer();
    for (auto [held, resumed] : {std::pair{&target, &ann}, {&ann, &target}}) {
        handset.send("hf");
        accept_hold(*held);
        accept_resume(*resumed);
    }
    handset.send("hu");
    target.accept("BYE");
    ann.expect_nothing();

    handset.send("hd");
    drain();
    handset.send(":transfer"); // from dial tone, for the call that is held already
    handset.expect_nothing();
    handset.send("777");
    handset.send("hu");
    ann.expect_request("REFER").expect_lines({refer_to_target});
}

TEST_F(Transferor, HangingUpWithoutATargetLeavesThePartyHeld) {
    start_with();
    auto ann = incoming_call();
    hold(ann, ":transfer");
    handset.send("hu");
    handset.expect({"ss", "idle", "SCRI 555 pending", "LED:ON"});

    auto other = outgoing_call("888");
    handset.send("hu");
    other.accept("BYE");
    ann.expect_nothing();
    gateway.expect_media({off(ann)});
}

} // namespace
} // namespace tipring::test
