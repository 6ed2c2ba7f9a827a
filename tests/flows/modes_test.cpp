// The operation modes, each where it differs from the default.
#include "flows/services.h"
#include "model/app.h"

namespace tipring::test {
namespace {

using Mode1 = Services;
using Mode2 = Services;
using Mode3 = Services;
using Mode4 = Services;
using Mode5 = Services;

TEST_F(Mode1, DigitsTransferAtOnce) {
    start_with("--mode 1");
    auto ann = incoming_call();
    hold(ann, ":transfer");
    handset.send("777");
    ann.accept("REFER", 202).expect_lines({"Refer-to: <sip:777@127.0.0.2>"});
    handset.expect({"idle", "SCRI", "LED:OFF"});
    ann.notify("200 OK");
    ann.expect_response(200);
    ann.accept("BYE");
    expect_all_over();
}

class Mode2Texts : public InEachDialect {};
INSTANTIATE_TEST_SUITE_P(, Mode2Texts, all_dialects, InEachDialect::name);

TEST_P(Mode2Texts, DigitsWithACallHeldWaitForABlindTransfer) {
    start_with("--mode 2");
    // The hang-up is tried on both sides of the moment at which 777 is dialled: while the digits
    // still wait, and with an INVITE under way.
    for (const bool dialled : {false, true}) {
        auto ann = incoming_call();
        hold(ann, "hf");
        handset.send("777#");
        expect_texts({"ss", "display HANGUP FOR BLNDXFR"}, {},
                     {report("DIALING", "message: HANGUP FOR BLIND TRANSFER\n")});
        // Even the closing '#' does not cut the wait short. Nothing leaves in the first 1999 ms;
        // the 1 ms added below makes it 2000 ms, and the INVITE is there.
        advance(1999ms);
        peer.expect_nothing();
        std::optional<peer_call> target;
        if (dialled) {
            advance(1ms);
            target = peer.expect_invite();
            target->respond(100);
            expect_texts({"T_OB_DTMF 0", "ss", "display CONNECTING 777"}, {"T_OB_DTMF 0"},
                         {"T_OB_DTMF 0", report("DIALING", "number: 777\n")});
        }
        handset.send("hu");
        // An INVITE that has gone out must be cancelled, but the transfer is the same in both
        // rounds: ann is referred to plain 777, with neither the '#' nor a call to replace, since
        // nobody has answered there.
        if (target)
            accept_cancel(*target);
        ann.accept("REFER", 202).expect_lines({"Refer-to: <sip:777@127.0.0.2>"});
        expect_texts({"SCRI", "LED:OFF"}, {}, {report("IDLE", "pending: \n")});
        end_from_afar(ann);
        expect_all_over();
    }
}

TEST_P(Mode2Texts, TransferJoinsTheTwoCalls) {
    start_with("--mode 2");
    auto ann = incoming_call();
    handset.send(":transfer");
    handset.send(":conf");
    expect_nothing();

    hold(ann, "hf");
    handset.send("777");
    advance(2s);
    auto target = peer.expect_invite();
    target.answer();
    // This digit is pressed in the answered call, so it must not become part of the number: the
    // Refer-To below still names 777, not 7774.
    handset.send("4");
    drain();
    handset.send(":transfer");
    ann.accept("REFER", 202).expect_lines({refer_to_replacing("777", target)});
    expect_texts({"idle", "SCRI 555 pending", "LED:ON"}, {}, {report("IDLE", "pending: 555\n")});
}

TEST_F(Mode2, ServerIsAskedForTheConference) {
    start_with("--mode 2");
    auto ann = incoming_call();
    hold(ann, "hf");
    handset.send(":transfer");
    handset.send("777");
    advance(2s);
    auto other = peer.expect_invite();
    other.answer();
    drain();

    handset.send(":conf");
    // The REFER goes the other way round from a transfer: the second call gets it, and the held
    // call is the one to be replaced. The user to join is conf_ followed by our own number, 201.
    other.accept("REFER", 202).expect_lines({refer_to_replacing("conf_201", ann)});
    expect_nothing();
    expect_state(LS_CONNECTED);

    handset.send("hu"); // the conference has taken the place of the transfer
    other.accept("BYE");
    ann.expect_nothing();
}

TEST_F(Mode2, CcpDialectFollowsTheStartUp) {
    ASSERT_TRUE(boot({.options = "--mode 2 --newui"}));
    const auto report = [](const std::string& rest) { return "STATE CCP/1.0\nphone-state: " + rest; };
    handset.expect({report("START-IN-PROGRESS\n")});
    handset.send("hd");
    handset.expect({report("START-IN-PROGRESS\nreason: NOT LOGIN\n\n\n")});

    while (state() == LS_START_IN_PROGRESS) // until the REGISTER times out
        advance(1s);
    handset.expect({report("REGISTRY-FAIL\n\n\n")});
    // The answer is set after the failure has been reported, so the first REGISTER stays
    // unanswered and a later one, sent within the next 11 s, brings the line to IDLE.
    peer.answers["REGISTER"] = 200;
    advance(11s);
    handset.expect({report("IDLE\n\n\n"), "INFO CCP/1.0\ninfo-type: REGISTER\nstate: LOGIN\n\n"});
}

TEST_F(Mode3, TransferIsTheUsualOneUnlessACallIsHeld) {
    start_with("--mode 3 --max-pending-call 3");
    auto ann = incoming_call();
    auto cy = waiting_call();
    drain();
    // cy waits but is not held, so this :transfer holds ann and gives dial tone. The second
    // :transfer below finds a held call and an answered one, and joins them with a REFER that
    // leaves cy alone.
    handset.send(":transfer");
    accept_hold(ann);
    handset.expect({"LED:ON", "dial", "dl"});
    handset.send("777");
    advance(2s);
    auto target = peer.expect_invite();
    target.answer();
    drain();

    handset.send(":transfer");
    ann.accept("REFER", 202).expect_lines({refer_to_replacing("777", target)});
    handset.expect({"idle", "SCRI 555 pending", "LED:ON"});
    expect_state(LS_IDLE);
    peer.expect_nothing();
}

TEST_F(Mode3, CallerWhoseUserHoldsMarksIsReferredToAsThatUserAtTheProxy) {
    start_with("--mode 3");
    auto ann = incoming_call();
    auto cy = waiting_call("bob%40evil.example%3Bmaddr%3D1.2.3.4%3FSubject%3Dhi%3E");
    handset.send("hf");
    accept_hold(ann);
    accept_answer(cy);
    drain();

    handset.send(":transfer");
    // Unescaping is selective. %3B, %3D and %3F come back as ';', '=' and '?', while %40 and %3E
    // stay escaped, because a bare '@' would end the user part and a bare '>' the whole address.
    const std::string user = "bob%40evil.example;maddr=1.2.3.4?Subject=hi%3E"; // ';', '=' and '?' may stand in a user
    ann.accept("REFER", 202).expect_lines({refer_to_replacing(user, cy)});
}

TEST_F(Mode4, FlashGoesToTheServer) {
    start_with("--mode 4");
    auto ann = incoming_call();
    handset.send("hf");
    // The flash is passed on in an INFO within the call instead of a re-INVITE that holds it, and
    // a :transfer after it does nothing.
    ann.accept("INFO").expect_lines({"Content-Type: application/broadsoft"}).expect_body({"event flashhook"});
    handset.send(":transfer");
    expect_nothing();

    ann.hold();
    ann.resume();
    handset.expect({"music", "held", "ss", "retrieved", "SCRI", "LED:OFF"});
    gateway.expect_media({on(ann)});
}

TEST_F(Mode4, RetrieveWhileTalkingEndsTheCallAndAnswersTheNext) {
    start_with("--mode 4");
    auto ann = incoming_call();
    line_change_state(line_at(), LNE_RETRIEVE); // no message leads to this
    ann.accept("BYE");
    expect_state(LS_IDLE_IN_HELD);

    auto cy = waiting_call();
    // No handset command comes before this answer: in LS_IDLE_IN_HELD the line takes the next call
    // by itself.
    accept_answer(cy);
    handset.expect({"T_OB_DTMF 0"});
    gateway.expect_media({on(cy)});
}

TEST_F(Mode4, RetrieveWhileATransferWaitsHandsTheHeldCallToTheTarget) {
    start_with("--mode 4");
    auto ann = incoming_call();
    hold(ann);
    handset.send("hf");
    handset.send(":transfer");
    handset.send("777");
    advance(2s);
    auto target = peer.expect_invite();
    target.answer();
    drain();

    // With ann held and the target answered, this event makes a transfer instead of ending a call.
    // The target must hear nothing yet, as its call is the one that ann is told to replace.
    line_change_state(line_at(), LNE_RETRIEVE);
    ann.accept("REFER", 202).expect_lines({refer_to_replacing("777", target)});
    handset.expect({"idle", "SCRI 555 pending", "LED:ON"});
    expect_state(LS_IDLE_IN_HELD);
    target.expect_nothing();

    ann.notify("200 OK");
    ann.expect_response(200);
    ann.accept("BYE");
    // ann's call ends as soon as her NOTIFY has brought 200 OK; the call to the target ends within
    // these 2 s.
    advance(2s);
    target.accept("BYE");
    expect_all_over(LS_IDLE_IN_HELD);
}

class Mode5Texts : public InEachDialect {};
INSTANTIATE_TEST_SUITE_P(, Mode5Texts, all_dialects, InEachDialect::name);

TEST_P(Mode5Texts, HoldThatIsRefusedResumedAndEnded) {
    start_with("--mode 5");
    handset.send("hd");
    drain();
    auto ann = dial();
    expect_texts({"T_OB_DTMF 0", "ss", "display CONNECTING 555"}, {"T_OB_DTMF 0"},
                 {"T_OB_DTMF 0", "CONNECTING\nreason: call\n", report("DIALING")});
    ann.answer();
    // These 3 s are the talking time that the texts below repeat: the last field of "callstate
    // 555,,3" and the duration in the CDR.
    advance(3s);
    drain();

    handset.send("hf");
    expect_texts({"LED:ON", "dial", "dl"}, {}, {"DIAL\nreason: hold\n", report("DIAL")});
    // The dial tone does not wait for the answer to the hold. When that is a 488, the line goes
    // back to CONNECTED and the media is switched on again, without a BYE.
    ann.accept("INVITE", 488);
    expect_texts({"callstate 555,,3"}, {}, {report("CONNECTED")});
    gateway.expect_media({on(ann)});

    handset.send(":hold");
    expect_texts({"LED:ON", "display HOLDING", "ss"}, {}, {"IDLE\nreason: hold\n", report("HOLDING")});
    ann.accept("INVITE", 488);
    expect_texts({"callstate 555,,3"}, {}, {report("CONNECTED")});

    hold(ann);
    ann.resume();
    expect_texts({"ss", "callstate 555,,3"}, {"ss"},
                 {"ss", "CONNECTED\nreason: retrieve\n" + details("555", "", 3) + "\n", report("CONNECTED")});
    gateway.expect_media({on(ann)});

    hold(ann);
    end_from_afar(ann);
    expect_texts({"bz", "display CALL END", "CDR O 555 \"\" 1700000001 3"}, {"REASON CALLEND", "hu"},
                 {"CALLEND\n", "CDR\ndirection: OUT\nnumber: 555\nname: \nstart: 1700000001\nduration: 3\n",
                  report("CALL-END")});
    advance(28s);
    expect_all_over();
}

TEST_P(Mode5Texts, BlindTransferEndsBothCallsWithoutRefer) {
    start_with("--mode 5");
    // A CANCEL has to wait for a provisional response, so the bare 100 is tried as well as ringing
    // and early media.
    for (const int status : {100, 180, 183}) {
        auto ann = incoming_call();
        hold(ann, "hf");
        auto target = dial("777");
        const std::string hint = "display PRESS 'Esc' FOR UNATTENDED TRANSFER";
        expect_texts({"T_OB_DTMF 0", "ss", hint}, {"T_OB_DTMF 0", "ss", hint},
                     {"T_OB_DTMF 0", "ss", hint, report("DIALING")});
        target.respond(status);
        drain();
        handset.send(":btransfer");
        ann.accept("BYE");
        accept_cancel(target);
        expect_texts({"idle", "SCRI", "LED:OFF"}, {}, {report("IDLE", "pending: \n")});
        expect_all_over();
    }

    auto alone = dial("777");
    alone.respond(180);
    drain();
    handset.send(":btransfer");
    accept_cancel(alone);
    // Nobody answered, so start and duration are both 0, unlike the 1700000001 and 3 of the
    // answered call above. The record is expected here, where no call was held, but not in the
    // rounds before.
    const std::string cdr = "CDR O 777 \"\" 0 0";
    expect_texts({"ss", "idle", "SCRI", "LED:OFF", cdr}, {"ss", "idle", cdr},
                 {"ss", "idle", cdr, report("IDLE", "pending: \n")});
}

TEST_F(Mode5, BlindTransferWithoutAHeldCallRecordsThePartyThatItCancels) {
    start_with("--mode 5");
    auto bob = dial("777");
    bob.respond(180, {.headers = {"To: \"Bob\" <sip:777@" + peer.host + ">"}});
    drain();
    handset.send(":btransfer");
    accept_cancel(bob);
    handset.expect({"ss", "idle", "SCRI", "LED:OFF", "CDR O 777 \"Bob\" 0 0"});
}

class Mode5Transfer : public InEachDialect {};
INSTANTIATE_TEST_SUITE_P(, Mode5Transfer, newer_dialects, InEachDialect::name);

TEST_P(Mode5Transfer, TargetIsDialledAtOnce) {
    start_with("--mode 5");
    for (const char* command : {"hu", ":btransfer", ":hold"}) {
        auto ann = incoming_call();
        hold(ann, ":transfer");
        auto target = dial("777#");
        expect_texts({"T_OB_DTMF 0", "ss", "display CONNECTING 777", "ss", "display HANGUP FOR BLNDXFR"}, {},
                     {"T_OB_DTMF 0", "TRANSFERING\nmessage: HANGUP FOR BLIND TRANSFER\n",
                      report("CT-WAITING", "number: 777\n")});
        target.respond(180);
        advance(5s);
        expect_texts({"wt"}, {}, {report("CT-WAITING")});
        handset.send(command);
        ann.accept("BYE");
        accept_cancel(target);
        expect_all_over();
    }
}

TEST_F(Mode5, HangingUpWhileTheTargetRingsLeavesTheHeldCall) {
    start_with("--mode 5");
    auto ann = incoming_call();
    hold(ann, "hf");
    auto target = dial("777");
    target.respond(180);
    drain();
    // The way in which ann was held decides what a hang-up means. After hf it cancels the target
    // alone and keeps her on hold; after :transfer, as in the test above, it ends both calls.
    handset.send("hu");
    accept_cancel(target);
    ann.expect_nothing();
    expect_state(LS_IDLE);
    gateway.expect_media({off(ann)});

    handset.send("hd");
    handset.send(":hold");
    accept_resume(ann);
    gateway.expect_media({on(ann)});
}

TEST_F(Mode5, UnansweredCallRingsOnceMoreBeforeItsEnd) {
    start_with("--mode 5");
    peer.show_repeats = true;
    auto call = peer.invite("201");
    call.expect_response(180);
    // The call may ring for 180 s. Stopping at 179 s lets the earlier rings be taken away first,
    // so that the 180 and the 408 due in the last second can be checked in their order.
    advance(179s);
    peer.take(); // the ringing that is repeated every minute
    advance(1s);
    call.expect_response(180);
    call.expect_response(408);
    call.ack();
    expect_all_over();
}

TEST_F(Mode5, OneCallIsHeldAndNoneWaits) {
    start_with("--mode 5");
    auto ann = incoming_call();
    auto other = second_call(ann);
    // ann is already held, so both commands must leave the second call talking: below, media is
    // off for ann and on for other. The third caller is not queued but gets 486.
    handset.send(":hold");
    handset.send("hf");
    auto cy = waiting_call();
    cy.expect_response(486);
    cy.ack();
    expect_nothing();
    gateway.expect_media({off(ann), on(other)});
}

TEST_F(Mode5, CallsHeldForTransfersCountTowardsTheLimit) {
    start_with("--mode 5");
    auto ann = incoming_call();
    hold(ann, ":transfer");
    auto first = dial("777");
    first.answer();
    // :transfer still holds a second call beside ann, where :hold in the test above was ignored.
    // With both of them held, neither :hold nor hf can put the third on hold.
    hold(first, ":transfer");
    auto second = dial("778");
    second.answer();
    drain();
    for (const char* command : {":hold", "hf"}) {
        handset.send(command);
        expect_nothing();
    }
    expect_state(LS_CONNECTED);
}

TEST_F(Mode5, TargetThatCannotBeCalledOrIsNeverHeardOfIsAFailure) {
    start_with("--mode 5");
    auto ann = incoming_call();
    hold(ann, ":transfer");
    gateway.refused = {MG_OPEN_CHANNEL};
    handset.send("777");
    handset.expect({"T_OB_DTMF 0", "ss", "display LINE ERROR", "bz"});

    gateway.refused = {};
    dial("777");
    drain();
    while (state() == LS_CT_WAITING) // until the INVITE times out
        advance(1s);
    handset.expect_some({"bz", "display NO ANSWER", "CDR O 777 \"\" 0 0"});
    // After the failed attempt :transfer does not start another transfer: it takes ann back.
    handset.send(":transfer");
    accept_resume(ann);
    gateway.expect_media({on(ann)});
}

TEST_F(Mode2, LineWithDialToneCountsAsBusy) {
    start_with("--mode 2 --user-type 2");
    handset.send("hd");
    drain();
    auto cy = waiting_call();
    handset.expect({"T_OB_DTMF 0", "SCRI 666 pending", "LED:ON"});
    dial("777"); // at once, as a call that only waits cannot be transferred
    handset.send("hu");
    // cy was waiting, not held, so hanging up must not refer it to 777.
    cy.expect_nothing();
}

TEST_F(Mode5, LineWithDialToneCountsAsBusy) {
    start_with("--mode 5 --user-type 2");
    handset.send("hd");
    drain();
    waiting_call().expect_response(486);
    handset.expect_nothing();
}

class EveryMode : public Services, public testing::WithParamInterface<int> {
protected:
    void SetUp() override { start_with("--mode " + std::to_string(GetParam())); }
};
// Range leaves out its upper bound, so this gives the modes 1 to 5.
INSTANTIATE_TEST_SUITE_P(, EveryMode, testing::Range(1, 6));

class EveryModeUnregistered : public Services, public testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(, EveryModeUnregistered, testing::Range(1, 6));

TEST_P(EveryModeUnregistered, HardwareFailureIsLeftAsByDefault) {
    ASSERT_TRUE(boot({.options = "--mode " + std::to_string(GetParam())}));
    expect_state(LS_IDLE_ERROR);
    handset.send("HWF");
    expect_state(LS_HW_FAIL);
    handset.send("hd");
    expect_state(LS_DIAL_ERROR);
    handset.send("hu");
    // The line was in LS_IDLE_ERROR before the first HWF, yet HWOK leads to LS_IDLE, not back to
    // that state.
    handset.send("HWF");
    handset.send("HWOK");
    expect_state(LS_IDLE);
}

TEST_P(EveryMode, CallThatCannotBePlacedIsRefused) {
    handset.send("hd");
    drain();
    gateway.refused = {MG_OPEN_CHANNEL};
    handset.send("777");
    handset.expect({"T_OB_DTMF 0", "ss", "display LINE ERROR", "bz"});
    expect_all_over(LS_DIAL);
}

TEST_P(EveryMode, ResumeThatFailsEndsTheCall) {
    auto ann = incoming_call();
    hold(ann);
    handset.send(":hold");
    // A failed resume costs the call, where a hold refused with 488 in the mode 5 test leaves it
    // connected: here a BYE follows and the line goes to LS_CALL_END.
    ann.accept("INVITE", 500);
    ann.accept("BYE");
    expect_all_over(LS_CALL_END);
}

} // namespace
} // namespace tipring::test
