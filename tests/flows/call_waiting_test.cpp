// A second call on a busy line: swapping on flash, choosing among pending calls, and the dispatch commands.
#include "flows/services.h"

namespace tipring::test {
namespace {

using CallWaiting = Services;

class CallWaitingTexts : public InEachDialect {};
INSTANTIATE_TEST_SUITE_P(, CallWaitingTexts, newer_dialects, InEachDialect::name);

TEST_P(CallWaitingTexts, FlashAnswersTheWaitingCallAndThenSwaps) {
    start_with();
    auto ann = incoming_call();
    advance(10s);
    auto cy = waiting_call();
    expect_texts({"T_OB_DTMF 0", "callstate 555,Ann,10", "SCRI 666 pending", "LED:ON"}, {},
                 {"T_OB_DTMF 0", report("CONNECTED", details("555", "Ann", 10) + "pending: 666\n")});

    advance(5s);
    handset.send("hf");
    accept_hold(ann);
    accept_answer(cy);
    expect_texts({"ss", "callstate 666,Cy,0", "SCRI 555 pending", "LED:ON"}, {},
                 {report("DIAL"), report("CONNECTED", details("666", "Cy", 0) + "\npending: 555\n")});
    gateway.expect_media({off(ann), on(cy)});

    advance(200s); // longer than it could have waited
    handset.send("hf");
    accept_hold(cy);
    accept_resume(ann);
    expect_texts({"ss", "callstate 555,Ann,215", "SCRI 666 pending", "LED:ON"}, {},
                 {report("DIAL"), report("CONNECTED", details("555", "Ann", 215) + "\npending: 666\n")});
    gateway.expect_media({on(ann), off(cy)});

    end_from_afar(cy);
    expect_texts({"callstate 555,Ann,215", "SCRI", "LED:OFF"}, {},
                 {report("CONNECTED", details("555", "Ann", 215) + "pending: \n")});
    gateway.expect_media({on(ann)});
}

TEST_P(CallWaitingTexts, CallerWhoGivesUpIsAMissedCall) {
    start_with();
    auto ann = incoming_call();
    auto cy = waiting_call();
    drain();
    cy.cancel();
    cy.expect_response(487, "INVITE");
    expect_texts({"CDR I 666 \"Cy\" 0 0", "callstate 555,Ann,0", "SCRI", "LED:OFF"}, {},
                 {record("IN", "666", "Cy", 0, 0), report("CONNECTED", details("555", "Ann", 0) + "pending: \n")});
    gateway.expect_media({on(ann)});
}

TEST_F(CallWaiting, HangingUpLeavesTheCallWaiting) {
    start_with();
    auto ann = incoming_call();
    auto cy = waiting_call();
    drain();
    handset.send("hu");
    ann.accept("BYE");
    handset.expect({"idle", "SCRI 666 pending", "LED:ON", "CDR I 555 \"Ann\" 1700000001 0"});
    cy.expect_nothing();

    handset.send("hd");
    handset.send("hf");
    accept_answer(cy);
    handset.expect({"dial", "dl", "ss", "callstate 666,Cy,0", "SCRI", "LED:OFF"});
    gateway.expect_media({on(cy)});
}

TEST_F(CallWaiting, FlashBelowTheLimitGivesDialToneFirst) {
    start_with("--max-pending-call 3");
    auto ann = incoming_call();
    auto cy = waiting_call();
    drain();
    handset.send("hf");
    accept_hold(ann);
    handset.expect({"LED:ON", "dial", "dl"});
    cy.expect_nothing();
    handset.send("hf");
    accept_answer(cy);
    gateway.expect_media({off(ann), on(cy)});
}

TEST_F(CallWaiting, SelectorChoosesAmongTheNumbers) {
    start_with("--mul-num --pending-lbc --u2 202 --u3 203");
    auto ann = incoming_call();
    auto second = waiting_call("666", "202");
    drain();
    auto third = waiting_call("667", "203");
    handset.expect({"T_OB_DTMF 0", "callstate 555,Ann,0", "LINEX NOPEND", "LINE2 INCOMING 666", "LINE3 INCOMING 667",
                    "LINE1 USED 555"});

    handset.send("hf4"); // there is no such number
    handset.expect_nothing();
    gateway.expect_media({on(ann), "off", "off"});

    handset.send("hf3");
    accept_hold(ann);
    accept_answer(third);
    handset.expect(
        {"ss", "callstate 667,Cy,0", "LINEX NOPEND", "LINE2 INCOMING 666", "LINE1 PENDING 555", "LINE3 USED 667"});

    handset.send("hf3"); // this number has no other call
    accept_hold(third);
    handset.expect(
        {"LED:ON", "dial", "dl", "LINEX NOPEND", "LINE2 INCOMING 666", "LINE1 PENDING 555", "LINE3 PENDING 667"});

    handset.send(":retrieve1");
    accept_resume(ann);
    second.expect_nothing();
    gateway.expect_media({on(ann), "off", off(third)});
}

TEST_F(CallWaiting, SelectorChoosesAmongTheAccounts) {
    start({.options = "--syscfg --mul-svr --pending-lbc",
           .store = {"SIP_GROUP_NUM=1", stored_account(2, "201"), stored_account(3, "202"), stored_account(4, "203")}});
    auto ann = incoming_call();
    auto second = waiting_call("666", "202");
    auto third = waiting_call("667", "203");
    drain();
    handset.send("hf3");
    accept_hold(ann);
    accept_answer(third);
    handset.expect(
        {"ss", "callstate 667,Cy,0", "LINEX NOPEND", "LINE2 INCOMING 666", "LINE1 PENDING 555", "LINE3 USED 667"});
    second.expect_nothing();
}

TEST_F(CallWaiting, ConsoleChoosesByCallId) {
    start_with("--mul-num --pending-lbc --console-phone --max-pending-call 3");
    auto ann = waiting_call("555");
    auto second = waiting_call("666");
    auto third = waiting_call("667");
    drain();
    const auto row = [](const std::string& text, const peer_call& call) { return text + "," + call.call_id; };

    handset.send("hd " + second.call_id);
    accept_answer(second);
    handset.expect({"ss", "CONNECTED", "callstate 666,Cy,0", "LINEX NOPEND", row("LINE1 INCOMING 667", third),
                    row("LINE1 INCOMING 555", ann), row("LINE1 USED 666", second)});

    handset.send("hf1 " + ann.call_id);
    accept_hold(second);
    accept_answer(ann);
    handset.expect({"ss", "callstate 555,Cy,0", "LINEX NOPEND", row("LINE1 INCOMING 667", third),
                    row("LINE1 PENDING 666", second), row("LINE1 USED 555", ann)});

    hold(ann, "hf1"); // no call is named, so none is taken
    handset.send(":retrieve1 nobody's");
    expect_state(LS_DIAL);
    handset.send(":retrieve1 " + second.call_id);
    accept_resume(second);
    peer.expect_nothing();
    gateway.expect_media({off(ann), on(second), "off"});
}

TEST_F(CallWaiting, ConsoleChoiceThatCannotBeTakenBackLeavesTheLineRinging) {
    start_with("--console-phone");
    auto ann = incoming_call();
    hold(ann, "hf");
    handset.send("hu");
    auto cy = waiting_call();
    drain();

    gateway.refused = {MG_SET_CHANNEL_ENABLE};
    handset.send("hd " + ann.call_id);
    handset.expect_nothing();
    peer.expect_nothing();
    expect_state(LS_RINGING);

    gateway.refused = {};
    advance(179s);
    handset.send("hd " + ann.call_id);
    accept_resume(ann);
    handset.expect({"ss", "CONNECTED", "callstate 555,Ann,179", "SCRI 666 pending", "LED:ON"});
    gateway.expect_media({on(ann), "off"});
    advance(2s); // the caller who waits now has its own time-out again
    cy.expect_nothing();
}

class Dispatch : public Services {
protected:
    peer_call begin() {
        start_with("--dispatch");
        return incoming_call();
    }

    peer_call announce() {
        advance(10s);
        auto call = waiting_call();
        handset.expect({"T_OB_DTMF 0", "PEND-1666"});
        return call;
    }

    peer_call ann = begin();
    peer_call cy = announce();
};

TEST_F(Dispatch, KeepAndHold) {
    handset.send("DISPATCH 1");
    accept_answer(cy);
    advance(99ms);
    peer.expect_nothing();
    handset.expect_nothing();
    advance(1ms);
    accept_hold(cy);
    handset.expect({"callstate 555,Ann,10", "SCRI 666 pending", "LED:ON"});
    gateway.expect_media({on(ann), off(cy)});

    drain();
    for (const char* command : {"DISPATCH 1", "DISPATCH 2", "DISPATCH 4", "DISPATCH 5"}) // not for a held call
        handset.send(command);
    advance(1s);
    expect_nothing();

    handset.send("hf");
    accept_hold(ann);
    accept_resume(cy);
}

TEST_F(Dispatch, WaitingCallThatRangThroughARestartIsEndedRatherThanAnsweredIntoSilence) {
    for (const char* command : {"DISPATCH 1", "DISPATCH 4", "DISPATCH 5"}) {
        SCOPED_TRACE(command);
        gateway.stop();
        ASSERT_TRUE(gateway.start());
        advance(1100ms);
        drain();
        handset.send(command);
        cy.expect_response(486, "INVITE");
        cy.ack();
        handset.expect({"CDR I 666 \"Cy\" 0 0", "callstate 555,Ann,{}", "SCRI", "LED:OFF"});
        advance(1s);
        expect_nothing(); // the call with Ann goes on, neither ended nor held
        cy = announce();
    }
}

TEST_F(Dispatch, KeepAndReject) {
    handset.send("DISPATCH 2");
    cy.expect_response(486);
    cy.ack();
    gateway.expect_media({on(ann)});

    gateway.drain();
    for (const char* command : {"DISPATCH 1", "DISPATCH 2", "DISPATCH 4", "DISPATCH 5"}) // with nothing pending
        handset.send(command);
    expect_nothing();
}

TEST_F(Dispatch, KeepWaiting) {
    handset.send("DISPATCH 3");
    handset.expect({"callstate 555,Ann,10", "SCRI 666 pending", "LED:ON"});
    peer.expect_nothing();
    gateway.expect_media({on(ann), "off"});
}

TEST_F(Dispatch, DropAndAnswer) {
    handset.send("DISPATCH 4");
    ann.accept("BYE");
    accept_answer(cy);
    handset.expect({"callstate 666,Cy,0", "SCRI", "LED:OFF"});
    gateway.expect_media({on(cy)});
}

TEST_F(Dispatch, HoldAndAnswer) {
    gateway.refused = {MG_SET_CHANNEL_ENABLE};
    handset.send("DISPATCH 5");
    peer.expect_nothing();

    gateway.refused = {};
    handset.send("DISPATCH 5");
    accept_hold(ann);
    accept_answer(cy);
    handset.expect({"callstate 666,Cy,0", "SCRI 555 pending", "LED:ON"});
    gateway.expect_media({off(ann), on(cy)});
}

} // namespace
} // namespace tipring::test
