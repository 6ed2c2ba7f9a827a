// Holding a call and being held, and what a held party may do meanwhile.
#include "flows/services.h"

namespace tipring::test {
namespace {

using Hold = Services;

// Tests on this class run once for each dialect, because they compare the texts sent to the phone.
// Those on Hold look at SIP, media and states, and run once with the default.
class HoldTexts : public InEachDialect {};
INSTANTIATE_TEST_SUITE_P(, HoldTexts, all_dialects, InEachDialect::name);

TEST_P(HoldTexts, UserHoldsAndResumes) {
    start_with();
    auto ann = outgoing_call();
    handset.send(":hold");
    accept_hold(ann);
    expect_texts({"LED:ON", "display HOLDING", "ss"}, {}, {report("HOLDING", "number: 555")});
    gateway.expect({"session 1: channel 1 off"});

    advance(7s);
    handset.send(":hold");
    // In this dialect neither the key nor a flash takes the call back, so the test ends with the
    // call still on hold.
    if (GetParam() == UI_OLD) {
        handset.send("hf");
        expect_state(LS_HOLDING);
        return expect_nothing();
    }
    accept_resume(ann);
    expect_texts({"ss", "callstate 555,,7", "SCRI", "LED:OFF"}, {},
                 {report("CONNECTED", details("555", "", 7) + "\npending: \n")});
    gateway.expect({"session 1: channel 1 on"});
}

TEST_P(HoldTexts, PeerHoldsResumesAndHangsUpWhileHolding) {
    start_with();
    auto ann = incoming_call();
    ann.hold();
    expect_texts({"music", "held"}, {"held"}, {"held", report("HELD")});
    gateway.expect_media({off(ann)});

    advance(4s);
    // The offer that resumes the call names a new port, and the audio must go there and not to the
    // port from before the hold.
    ann.media_port = 4100;
    ann.resume();
    expect_texts({"ss", "retrieved", "SCRI", "LED:OFF"}, {"retrieved"},
                 {"retrieved", report("CONNECTED", details("555", "Ann", 4) + "\npending: \n")});
    gateway.expect_media({on(ann)});

    ann.hold();
    drain();
    end_from_afar(ann);
    // The 4 s are those that ann spent holding, so the time on hold counts towards the call's
    // length.
    expect_texts({"bz", "display CALL END", "CDR I 555 \"Ann\" 1700000001 4"}, {"REASON CALLEND", "hu"},
                 {record("IN", "555", "Ann", 1700000001, 4), report("CALL-END")});
    advance(28s);
    expect_all_over();
}

TEST_P(HoldTexts, HeldPartyHangsUp) {
    start_with();
    auto ann = incoming_call();
    hold(ann);
    advance(9s);
    end_from_afar(ann);
    expect_texts({"bz", "display CALL END", "CDR I 555 \"Ann\" 1700000001 9"}, {"REASON CALLEND", "hu"},
                 {record("IN", "555", "Ann", 1700000001, 9), report("CALL-END")});
    // The line shows the ended call for 28 s. One second before that it is still in its final
    // state, and afterwards it falls idle by itself.
    advance(27s);
    expect_all_over(LS_CALL_END);
    advance(1s);
    expect_texts({"idle", "SCRI", "LED:OFF"}, {}, {report("IDLE", "pending: \n")});
}

TEST_P(HoldTexts, HeldPartyComesBackByItself) {
    start_with();
    auto ann = incoming_call();
    hold(ann);
    advance(3s);
    ann.resume();
    expect_texts({"ss", "callstate 555,Ann,3"}, {"ss"},
                 {"ss", "CONNECTED\nreason: retrieve\n" + details("555", "Ann", 3) + "\n", report("CONNECTED")});
    gateway.expect_media({on(ann)});

    // The flash holds the call and gives dial tone. When ann resumes now, she has to take the line
    // back from a user who may be about to dial.
    handset.send("hf");
    accept_hold(ann);
    expect_texts({"LED:ON", "dial", "dl"}, {}, {report("DIAL", "reason: hold\n")});
    ann.resume();
    const std::string connected = report("CONNECTED", details("555", "Ann", 3) + "pending: \n");
    expect_texts({"ss", "callstate 555,Ann,3", "SCRI", "LED:OFF", "callstate 555,Ann,3", "SCRI", "LED:OFF"}, {"ss"},
                 {"ss", connected, connected});
    gateway.expect_media({on(ann)});
    // The tone that tells the user of the returned call follows 500 ms after it, so nothing may
    // come at 499 ms.
    advance(499ms);
    handset.expect_nothing();
    advance(1ms);
    expect_texts({"tonef5"}, {"tonef5"}, {"tonef5", report("CONNECTED")});
}

TEST_P(HoldTexts, HeldPartyRingsTheLineThatHungUp) {
    start_with();
    auto ann = incoming_call();
    hold(ann);
    handset.send("hu");
    expect_texts({"ss", "idle", "SCRI 555 pending", "LED:ON"}, {}, {report("IDLE", "pending: 555\n")});
    // Hanging up while holding keeps the call pending; a BYE here would lose it.
    ann.expect_nothing();

    advance(5s);
    ann.resume();
    expect_texts({"SCRI PICK UP TO RECONNECT 555", "lchold"}, {}, {report("RETRIEVING", "number: 555\nname: Ann\n")});
    // The line rings to call the user back, and the audio stays off until the handset is lifted.
    gateway.expect_media({off(ann)});

    handset.send("hd");
    advance(500ms);
    expect_texts({"dial", "ss", "callstate 555,Ann,5", "SCRI", "LED:OFF", "tonef5"}, {"tonef5"},
                 {report("CONNECTED", details("555", "Ann", 5) + "pending: \n"), "tonef5", report("CONNECTED")});
    gateway.expect_media({on(ann)});
}

/// The session version of a description's origin line.
long origin_version(const wire_message& message) {
    std::istringstream origin{message.body_line("o=")};
    std::string user, id;
    // A line with fewer than three words leaves this at -1, since reading from an exhausted stream
    // does not change the variable. No expected version matches that.
    long version = -1;
    origin >> user >> id >> version;
    return version;
}

TEST_F(Hold, EveryHoldAndResumeOfferIsNewerThanTheOneBefore) {
    start_with();
    for (const bool incoming : {false, true}) {
        SCOPED_TRACE(incoming ? "incoming" : "outgoing");
        auto ann = incoming ? peer.invite("201") : outgoing_call();
        // The versions count from the daemon's own first description. In a call that it places,
        // that is in the INVITE; in one that it receives, it is in the 200 and replaces the value
        // read here.
        long first = origin_version(ann.first);
        if (incoming) {
            handset.send("hd");
            first = origin_version(ann.expect_response(200, "INVITE"));
            ann.ack();
            drain();
        }
        for (long round = 0; round < 2; ++round) {
            handset.send(":hold");
            const wire_message hold = ann.accept("INVITE");
            handset.send(":hold");
            const wire_message resume = ann.accept("INVITE");
            // Each offer raises the version by one. If the first was v, round 0 gives v + 1 and v
            // + 2, and round 1 gives v + 3 and v + 4.
            EXPECT_EQ(std::pair(origin_version(hold), origin_version(resume)),
                      std::pair(first + 2 * round + 1, first + 2 * round + 2));
            hold.expect_lines({"c=IN IP4 0.0.0.0", "a=sendonly"});
            resume.expect_lines({"c=IN IP4 127.0.0.1", "a=sendrecv"});
            // A description must carry one direction only, so the old attribute has to be replaced
            // and not joined by the new one.
            EXPECT_FALSE(contains(hold.body, "sendrecv") || contains(resume.body, "sendonly"));
        }
        handset.send("hu");
        ann.accept("BYE");
    }
}

// SIP allows one INVITE at a time within a call, so the wish of the last key is kept and sent when
// the answer to the first has come. The gateway is not bound by that and follows each key at once.
// An answer of 488 refuses the offer but leaves the call standing, so the kept wish is sent then
// too.
TEST_F(Hold, KeysWhileAReinviteIsUnansweredWaitForItsEndAndOnlyTheLastCounts) {
    start_with();
    for (const int outcome : {200, 488}) {
        for (const bool holds_again : {false, true}) {
            SCOPED_TRACE(format("%d, %s", outcome, holds_again ? "hold, retrieve, hold" : "hold, retrieve"));
            auto ann = incoming_call();
            handset.send(":hold");
            ann.expect_request("INVITE");
            handset.send(":hold");
            if (holds_again)
                handset.send(":hold");
            ann.expect_nothing();
            const std::string media = holds_again ? off(ann) : on(ann); // as the last key asked, at once
            gateway.expect_media({media});

            ann.answer(outcome);
            // After hold, retrieve, hold a second hold offer is sent, although the first may have
            // been accepted.
            holds_again ? accept_hold(ann) : accept_resume(ann);
            ann.expect_nothing();
            expect_state(holds_again ? LS_HOLDING : LS_CONNECTED);
            gateway.expect_media({media});
            end_from_afar(ann);
            handset.send("hu");
            expect_all_over();
        }
    }
}

// The key pressed in between leaves a wish behind that must go with the call. Otherwise the late
// answer would set off a new INVITE in a call that has ended.
TEST_F(Hold, KeyWhileAReinviteIsUnansweredSendsNothingOnceTheCallHasEnded) {
    start_with();
    for (const std::string ending : {"peer hangs up", "user hangs up", "hold refused"}) {
        SCOPED_TRACE(ending);
        auto ann = incoming_call();
        handset.send(":hold");
        ann.expect_request("INVITE");
        handset.send(":hold");
        if (ending == "peer hangs up") {
            end_from_afar(ann);
            // This answer arrives after the BYE. It still has to be acknowledged, but nothing more
            // may follow.
            ann.answer(200);
        } else if (ending == "user hangs up") {
            handset.send("hu");
            ann.accept("BYE");
            ann.answer(200);
        } else {
            // Unlike 488 in the test above, 500 makes the daemon end the call.
            ann.answer(500);
            ann.accept("BYE");
        }
        ann.expect_nothing();
        handset.send("hu");
        expect_all_over();
    }
}

/// A re-INVITE that has only been answered provisionally is given up after a while. The peer may answer it still, as
/// that time runs out or later, and would end the call if that answer went unacknowledged.
TEST_F(Hold, AnswerToAReinviteThatWasGivenUpIsAcknowledged) {
    enum class answer { as_it_is_given_up, later, after_the_call };
    start_with();
    for (const answer when : {answer::as_it_is_given_up, answer::later, answer::after_the_call}) {
        SCOPED_TRACE((texts{"as it is given up", "later", "after the call has ended"}[static_cast<int>(when)]));
        // The Record-Route header gives the call a route, which the late ACK must still use when
        // its transaction is long gone.
        auto ann = incoming_call("201", {.headers = {"Record-Route: <sip:127.0.0.2;lr>"}});
        handset.send(":hold");
        ann.expect_request("INVITE");
        // A provisional answer is not a final one, so the daemon goes on waiting until its own
        // limit of 32 s.
        ann.respond(100);
        if (when == answer::after_the_call)
            end_from_afar(ann);
        advance(32s - 1ms);
        // Stopping 1 ms short and doing both steps at once puts the answer and the timeout into
        // the same turn of the loop, which is the narrowest case.
        at_once([&] {
            if (when == answer::as_it_is_given_up)
                ann.respond(200);
            advance(1ms);
        });
        if (when != answer::as_it_is_given_up)
            ann.respond(200);
        const auto ack = ann.expect_request("ACK");
        advance(40s);
        peer.expect_nothing(); // nor a second BYE
        if (when != answer::after_the_call) {
            // The request goes to the peer's contact, and the recorded proxy appears as a Route.
            // The call itself outlives the timeout and remains on hold.
            ack.expect_lines({"ACK sip:555@127.0.0.2:5060 SIP/2.0", "Route: <sip:127.0.0.2;lr>"});
            gateway.expect_media({off(ann)});
            end_from_afar(ann);
        }
        handset.send("hu");
        expect_all_over();
    }
}

TEST_F(Hold, OfferThatCrossesOursIsAnsweredWith491) {
    start_with();
    auto ann = incoming_call();
    handset.send(":hold");
    ann.expect_request("INVITE");
    ann.reinvite();
    // Both sides have an offer under way, and 491 tells the peer to try again later. The hold must
    // not be disturbed by it.
    EXPECT_EQ(ann.expect_response(491, "INVITE").start_line, "SIP/2.0 491 Request Pending");
    ann.ack();
    expect_state(LS_HOLDING);
    gateway.expect_media({off(ann)});

    ann.answer(200);
    // With our offer answered, the same re-INVITE is now taken, and it brings the held call back
    // as a resume would.
    ann.reinvite();
    ann.expect_response(200, "INVITE");
    ann.ack();
    expect_state(LS_CONNECTED);
    gateway.expect_media({on(ann)});
}

// Ann believes that she is connected again when she rings the line. The call therefore ends with a
// BYE, whether the user hangs up or lets it ring for 180 s.
TEST_F(Hold, RingBackThatIsRefusedOrIgnoredEndsTheCallWithBye) {
    start_with();
    for (const bool refused : {true, false}) {
        auto ann = incoming_call();
        hold(ann);
        handset.send("hu");
        ann.resume();
        expect_state(LS_RETRIEVING);
        refused ? handset.send("hu") : advance(180s);
        ann.accept("BYE");
        expect_all_over();
    }
}

TEST_F(Hold, RetrieveTakesACallBackWithTheHandsetDown) {
    start_with();
    // With no call on hold the key gives its usual text and changes nothing.
    handset.send(":retrieve");
    handset.expect({"dial"});
    expect_state(LS_IDLE);

    auto ann = incoming_call();
    hold(ann);
    handset.send("hu");
    drain();
    handset.send(":retrieve");
    // The call is resumed at once, although the handset was never lifted.
    accept_resume(ann);
    handset.expect({"dial", "ss", "callstate 555,Ann,0", "SCRI", "LED:OFF"});
    gateway.expect_media({on(ann)});
}

TEST_F(Hold, DigitsWhileHoldingPlaceASecondCall) {
    start_with();
    auto ann = incoming_call();
    hold(ann);
    // The # ends the number and is not part of it, as the text for 777 shows.
    auto other = dial("777#");
    handset.expect({"T_OB_DTMF 0", "ss", "display CONNECTING 777"});
    other.answer();
    handset.expect({"ss", "callstate 777,,0", "SCRI 555 pending", "LED:ON", "CONNECTED"});
    gateway.expect_media({off(ann), on(other)});

    end_from_afar(other);
    drain();
    // Once the second call has ended, a flash returns to the one on hold and does not give dial
    // tone.
    handset.send("hf");
    accept_resume(ann);
    handset.expect({"ss", "callstate 555,Ann,0", "SCRI", "LED:OFF"});
    gateway.expect_media({on(ann)});
}

TEST_F(Hold, WithoutDialOnHoldOnlyAFlashGivesDialTone) {
    start_with("--dial-on-hold 0");
    auto ann = incoming_call();
    hold(ann);
    handset.send("777");
    // Digits are ignored while holding with this option off. The flash after them opens the line
    // for dialling and leaves ann's hold alone.
    expect_nothing();
    handset.send("hf");
    handset.expect({"dial", "dl"});
    dial("777");
    ann.expect_nothing();
}

TEST_F(Hold, FlashWhileHeldHangsUpAndGivesDialTone) {
    start_with("--music-on-hold 0");
    auto ann = incoming_call();
    ann.hold();
    handset.expect({"held"});
    handset.send("hf");
    // The user cannot take back a call that the other side holds, so the flash ends it and goes
    // straight to dial tone.
    ann.accept("BYE");
    handset.expect({"idle", "SCRI", "LED:OFF", "CDR I 555 \"Ann\" 1700000001 0", "dial", "dl"});
    expect_all_over(LS_DIAL);
}

TEST_F(Hold, GatewayThatRefusesLeavesTheCallWhereItWas) {
    start_with("--max-pending-call 3");
    auto ann = incoming_call();
    // The gateway is asked first. When it refuses, no offer is sent, so the peer and the phone
    // keep agreeing on the state of the call.
    gateway.refused = {MG_SET_CHANNEL_ENABLE};
    handset.send(":hold");
    handset.expect_nothing();
    peer.expect_nothing();
    expect_state(LS_CONNECTED);

    gateway.refused = {};
    auto other = second_call(ann);
    hold(other);
    gateway.refused = {MG_SET_CHANNEL_ENABLE};
    // Both calls are on hold and the key tries to take ann back. The refusal must leave the line
    // holding and send her no INVITE.
    handset.send(":hold");
    peer.expect_nothing();
    expect_state(LS_HOLDING);

    gateway.refused = {};
    handset.send(":hold"); // the call that failed has gone to the front, so the other one is now the last
    accept_resume(ann);
    handset.expect({"ss", "callstate 555,Ann,0", "SCRI 777 pending", "LED:ON"});
}

TEST_F(Hold, OnlyTheCallThatEndedIsRecordedWhileHolding) {
    start_with("--max-pending-call 4");
    auto ann = incoming_call();
    auto before = waiting_call("666");
    hold(ann);

    auto after = waiting_call("667");
    after.cancel();
    after.expect_response(487, "INVITE");
    after.ack();
    // The caller gave up before being answered, hence 0 0. Neither ann's call nor the one still
    // waiting may be recorded with it.
    handset.expect({"T_OB_DTMF 0", "CDR I 667 \"Cy\" 0 0"});
    expect_state(LS_HOLDING);
    gateway.expect_media({off(ann), "off"});

    end_from_afar(ann);
    handset.expect({"bz", "display CALL END", "CDR I 555 \"Ann\" 1700000001 0"});
    handset.send("hf");
    // The flash answers the call that was waiting since before the hold, as ann's has ended.
    accept_answer(before);
    gateway.expect_media({on(before)});
}

TEST_F(Hold, ReinviteMakesAHeldCallCurrentOnlyWhereTheLineTakesIt) {
    start_with();
    auto ann = incoming_call();
    hold(ann, ":transfer");
    // Ann resumes while the user is dialling the target of a transfer. The line does not take her
    // back in that state, and nothing is shown.
    ann.resume();
    handset.expect_nothing();
    expect_state(LS_CT_DIAL);

    handset.send("hu");
    drain();
    // A repeated hold from ann asks for no audio, so it must not ring the idle line as a resume
    // would.
    ann.hold();
    handset.expect_nothing();
    expect_state(LS_IDLE);
    gateway.expect_media({off(ann)});

    auto other = outgoing_call("777");
    ann.reinvite();
    // Another call is connected, so the offer that would make ann current is refused and both
    // calls keep their media.
    ann.expect_response(403);
    ann.ack();
    gateway.expect_media({off(ann), on(other)});

    handset.send("hf");
    accept_hold(other);
    accept_resume(ann);
    hold(ann);
    // Here both sides hold the same call. The line takes this one and moves from holding to being
    // held.
    ann.hold();
    handset.expect({"music", "held"});
    expect_state(LS_HELD);
}

} // namespace
} // namespace tipring::test
