// The three-way conference that the gateway mixes, and each way of leaving it.
#include "flows/services.h"

namespace tipring::test {
namespace {

// Builds one conference for each dialect and lets the tests take it apart. The first call is made
// while the members are constructed and the second is placed from it. SetUp then joins the two and
// consumes what the phone and the gateway report about it. A test body therefore starts with both
// parties mixed, ann's call 15 s old and other's 5 s old. The Conferencing tests further down
// build their own calls, since they need other options or other answers from the parties.
class Conference : public InEachDialect {
protected:
    peer_call begin() {
        start_with();
        auto call = incoming_call();
        advance(10s);
        return call;
    }

    void SetUp() override {
        handset.send(":conf");
        ann.accept("INVITE").expect_lines({"c=IN IP4 127.0.0.1"});
        expect_texts({"CONF(777,555)"}, {"CONF(777,555)"}, {"CONF(777,555)", report("LOCAL-CONF")});
        gateway.expect_media({mixed(ann), mixed(other)});
        advance(5s);
    }

    // Members are initialised in this order and before SetUp, so begin() has the device running
    // and ann connected before other is built from her.
    peer_call ann = begin();
    peer_call other = second_call(ann);
};
INSTANTIATE_TEST_SUITE_P(, Conference, all_dialects, InEachDialect::name);

TEST_P(Conference, HangingUpEndsBothCalls) {
    handset.send("hu");
    other.accept("BYE");
    ann.accept("BYE");
    expect_texts({"CDR O 777 \"\" 1700000011 5", "idle", "SCRI", "LED:OFF", "CDR I 555 \"Ann\" 1700000001 15"}, {},
                 {record("OUT", "777", "", 1700000011, 5), record("IN", "555", "Ann", 1700000001, 15),
                  report("IDLE", "pending: \n")});
    expect_all_over();
}

TEST_P(Conference, CurrentPartyLeaves) {
    end_from_afar(other);
    // The call to 777 is recorded at once with its 5 s. The one with 555 goes on, at 10 + 5 = 15
    // s, and so has no record yet.
    expect_texts({"CDR O 777 \"\" 1700000011 5", "callstate 555,,15"}, {"callstate 555,,15"},
                 {record("OUT", "777", "", 1700000011, 5), "callstate 555,,15", report("CONNECTED")});
    gateway.expect_media({on(ann)});
}

TEST_P(Conference, JoinedPartyLeaves) {
    end_from_afar(ann);
    expect_texts({"callstate 777,,5"}, {"callstate 777,,5"}, {"callstate 777,,5", report("CONNECTED")});
    gateway.expect_media({on(other)});
}

using Conferencing = Services;

TEST_F(Conferencing, JoinedPartyMayAnswerFromElsewhere) {
    start_with();
    auto ann = incoming_call();
    auto other = second_call(ann);
    handset.send(":conf");
    // The answer to the joining INVITE decides where the mixed audio goes: port 5000 and payload
    // type 8, which is A-law.
    ann.accept("INVITE", 200, {.sdp = {.port = 5000, .formats = {8}}});
    gateway.expect_media({"conference alaw/8 to 127.0.0.2:5000", mixed(other)});
}

TEST_F(Conferencing, NeedsAHeldCallAndIsNotDisturbedByAWaitingOne) {
    start_with("--max-pending-call 3");
    auto ann = incoming_call();
    handset.send(":conf");
    auto early = waiting_call();
    // Discards the texts of the waiting call, so that expect_nothing below speaks of the key
    // alone.
    drain();
    handset.send(":conf");
    expect_nothing();
    early.cancel();

    auto other = second_call(ann);
    handset.send(":conf");
    ann.accept("INVITE");
    auto late = waiting_call("667");
    expect_state(LS_LOCAL_CONF);
    handset.send("hu");
    other.accept("BYE");
    ann.accept("BYE");
    late.expect_nothing();
    gateway.expect_media({"off"});
}

TEST_F(Conferencing, PartyThatRefusesToJoinIsHungUp) {
    start_with();
    auto ann = incoming_call();
    auto other = second_call(ann);
    handset.send(":conf");
    ann.accept("INVITE", 500);
    ann.accept("BYE");
    handset.expect({"CONF(777,555)", "callstate 777,,0"});
    gateway.expect_media({on(other)});
}

TEST_F(Conferencing, EndsATransferThatWasBegun) {
    start_with();
    auto ann = incoming_call();
    auto target = consult(ann);
    target.answer();
    handset.send(":conf");
    ann.accept("INVITE");
    end_from_afar(target);

    auto other = second_call(ann);
    handset.send("hu");
    other.accept("BYE");
    // Ann stays on hold and gets no REFER: the conference has ended the transfer to target, so
    // hanging up does not pass her on.
    ann.expect_nothing();
}

} // namespace
} // namespace tipring::test
