// What the handset is told in the course of a call, in each of the three dialects.
#include "flows/flow.h"

namespace tipring::test {
namespace {

constexpr const char* dialect_names[] = {"Default", "Old", "Ccp"};
constexpr const char* dialect_options[] = {"", "--oldui", "--newui"};
constexpr int answered = 1'700'000'001;

std::string report(const std::string& state, const std::string& reason = "") {
    return "STATE CCP/1.0\nphone-state: " + state + "\n" + reason + "\n\n";
}

std::string record(const char* direction, const char* name, int start = 0, int duration = 0) {
    return format("INFO CCP/1.0\ninfo-type: CDR\ndirection: %s\nnumber: 555\nname: %s\nstart: %d\nduration: %d\n\n",
                  direction, name, start, duration);
}

const std::string idle_report = report("IDLE", "pending: \n");
const std::string unanswered_out = "CDR O 555 \"\" 0 0";
const std::string unanswered_in = "CDR I 555 \"Ann\" 0 0";

class CallTexts : public Flow, public testing::WithParamInterface<int> {
protected:
    void begin(const std::string& options = "", const texts& store = {}) {
        start({.options = options + " " + dialect_options[GetParam()], .store = store});
    }

    void expect(const texts& usual, const texts& old, const texts& ccp, place at = {}) {
        handset.expect(std::array{usual, old, ccp}[GetParam()], at);
    }

    /// An outgoing call that has had this provisional response.
    peer_call dial_until(int status) {
        auto call = dial();
        call.respond(status);
        drain();
        return call;
    }

    peer_call ring() {
        auto call = peer.invite("201");
        drain();
        return call;
    }

    void expect_idle(place at = {}) { expect({"idle", "SCRI", "LED:OFF"}, {}, {idle_report}, at); }
};

INSTANTIATE_TEST_SUITE_P(, CallTexts, testing::Range(0, 3), [](const auto& row) { return dialect_names[row.param]; });

TEST_P(CallTexts, OutgoingCall) {
    begin();
    handset.send("hd");
    expect({"dial", "dl"}, {"dl"}, {report("DIAL")});
    auto call = dial("555#");
    expect({"T_OB_DTMF 0", "ss", "display CONNECTING 555"}, {"T_OB_DTMF 0"},
           {"T_OB_DTMF 0", report("DIALING", "number: 555\n")});
    call.respond(180);
    expect({"wt"}, {"wt"}, {report("REMOTE-RINGING")});
    call.respond(183);
    expect({"ss"}, {"ss"}, {"ss", report("REMOTE-IN-PROG")});
    call.answer();
    expect({"ss", "callstate 555,,0", "SCRI", "LED:OFF", "CONNECTED"}, {},
           {report("CONNECTED", "number: 555\nname: \nduration: 0\npending: \n")});

    advance(42s);
    handset.send("hu");
    expect({"idle", "SCRI", "LED:OFF", "CDR O 555 \"\" 1700000001 42"}, {},
           {record("OUT", "", answered, 42), idle_report});
}

TEST_P(CallTexts, IncomingCall) {
    begin();
    auto call = peer.invite("201", {.headers = {"Alert-Info: <3>"}});
    expect({"T_OB_DTMF 0", "ci(555,Ann)", "rg3"}, {"T_OB_DTMF 0", "ci(555,Ann)", "rg3"},
           {"T_OB_DTMF 0", "ci(555,Ann)", "rg3", report("RINGING")});
    handset.send("hd");
    call.ack();
    expect({"ss", "CONNECTED", "callstate 555,Ann,0", "SCRI", "LED:OFF"}, {"ss", "CONNECTED", "callstate 555,Ann,0"},
           {"ss", "CONNECTED", "callstate 555,Ann,0", report("CONNECTED", "pending: \n")});

    advance(5s);
    call.renegotiate({});
    expect({"callstate 555,Ann,5", "SCRI", "LED:OFF"}, {},
           {report("CONNECTED", "number: 555\nname: Ann\nduration: 5pending: \n")});
    call.hold();
    expect({"music", "held"}, {"held"}, {"held", report("HELD")});
    call.resume();
    expect({"ss", "retrieved", "SCRI", "LED:OFF"}, {"retrieved"},
           {"retrieved", report("CONNECTED", "number: 555\nname: Ann\nduration: 5\npending: \n")});

    call.bye();
    expect({"bz", "display CALL END", "CDR I 555 \"Ann\" 1700000001 5"}, {"REASON CALLEND", "hu"},
           {record("IN", "Ann", answered, 5), report("CALL-END")});
    advance(60s);
    handset.expect_nothing();
    handset.send("hu");
    expect_idle();
}

TEST_P(CallTexts, LongNumberFillsTheDisplayAndIsCalledWhole) {
    begin();
    const std::string number = std::string(100, '5') + std::string(50, '6');
    dial(number).first.expect_lines({"INVITE sip:" + number + "@127.0.0.2:5060;transport=udp SIP/2.0"});
    expect({"dial", "dl", "T_OB_DTMF 0", "ss", "display CONNECTING " + number.substr(0, 127 - 19)},
           {"dl", "T_OB_DTMF 0"}, {report("DIAL"), "T_OB_DTMF 0", report("DIALING", "number: " + number + "\n")});
}

TEST_P(CallTexts, RefusedCalls) {
    begin();
    dial_until(100).answer(404);
    expect({"display VACANT NUMBER", "bz", unanswered_out}, {"REASON LINEBUSY", "hu"},
           {record("OUT", ""), report("REMOTE-BUSY", "reason: VACANT NUMBER\n")});
    handset.send("hu");
    expect_idle();

    dial_until(180).answer(503); // and not the text of the failure before
    expect({"bz", "display LINE BUSY", unanswered_out}, {"REASON LINEBUSY", "hu"},
           {record("OUT", ""), report("REMOTE-BUSY", "reason: LINE BUSY")});
    handset.send("hu");

    dial_until(183).answer(408);
    expect({"bz", "display NO ANSWER", unanswered_out}, {"REASON LINEBUSY", "hu"},
           {record("OUT", ""), report("REMOTE-BUSY", "reason: NO ANSWER\n")});
    advance(29'999ms);
    handset.expect_nothing();
    advance(1ms);
    expect_idle();
}

TEST_P(CallTexts, AbandonedCalls) {
    begin();
    dial_until(100);
    handset.send("hu");
    expect({"idle", "SCRI", "LED:OFF", unanswered_out}, {}, {record("OUT", ""), report("IDLE")});

    for (const int status : {180, 183}) {
        dial_until(status);
        handset.send("hu");
        expect({"idle", "SCRI", "LED:OFF", unanswered_out}, {}, {record("OUT", ""), idle_report});
    }
}

TEST_P(CallTexts, CallsThatRingTooLong) {
    begin("", {"CALLEE_UNANSWER_EXP=20"});
    const texts timed_out = {record("OUT", ""), report("CALL-END", "reason: TIME OUT\n")};
    dial_until(180);
    advance(20s);
    expect({"display CALL END", "bz", unanswered_out}, {"REASON CALLEND", "hu"}, timed_out);
    handset.send("hu");

    dial_until(183);
    advance(20s);
    expect({"bz", "display CALL END", unanswered_out}, {"REASON CALLEND", "hu"}, timed_out);
    advance(30s);
    expect_idle();
}

TEST_P(CallTexts, MissedCalls) {
    begin("", {"UNANSWER_EXP=40"});
    const texts usual = {"ss", "idle", "SCRI", "LED:OFF", unanswered_in};
    ring().cancel();
    expect(usual, {"hu"}, {record("IN", "Ann"), idle_report});
    for (const char* command : {"hu", "DND"}) {
        ring();
        handset.send(command);
        expect(usual, {"hu"}, {record("IN", "Ann"), idle_report});
    }

    ring();
    advance(40s);
    expect(usual, {"ss"}, {"ss", record("IN", "Ann"), idle_report});
}

TEST_P(CallTexts, WaitingCallThatGivesUp) {
    begin();
    outgoing_call("777");
    const std::string details = "number: 777\nname: \nduration: 0";
    auto waiting = peer.invite("201");
    expect({"T_OB_DTMF 0", "callstate 777,,0", "SCRI 555 pending", "LED:ON"}, {"T_OB_DTMF 0"},
           {"T_OB_DTMF 0", report("CONNECTED", details + "pending: 555\n")});
    waiting.cancel();
    expect({unanswered_in, "callstate 777,,0", "SCRI", "LED:OFF"}, {},
           {record("IN", "Ann"), report("CONNECTED", details + "pending: \n")});
}

TEST_P(CallTexts, CallEndedByAnUnusableOffer) {
    begin();
    auto call = incoming_call();
    advance(3s);
    call.reinvite({.sdp = {.formats = {9}}});
    expect({"display CALL END", "CDR I 555 \"Ann\" 1700000001 3", "bz"}, {"REASON CALLEND", "hu"},
           {record("IN", "Ann", answered, 3), report("CALL-END")});
}

} // namespace
} // namespace tipring::test
