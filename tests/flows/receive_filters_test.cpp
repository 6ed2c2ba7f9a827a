// What the SIP socket drops before the transaction layer sees it.
#include "flows/flow.h"

namespace tipring::test {
namespace {

using namespace std::string_literals;

const std::string spam_agent = "user-agent: RTC/1.2", spam_server = "SERVER: SJLabs-SJPhone/1.0";

using SpamFilter = Flow;

TEST_F(SpamFilter, DropsOnlyWhatHasItsMarksInOrder) {
    const struct {
        const char* method;
        texts headers;
        bool dropped;
    } cases[] = {
        {"BYE", {spam_agent}, true},
        {"BYE", {"User-Agent: rtc/1.2"}, false},
        {"CANCEL", {spam_agent, spam_server}, true},
        {"CANCEL", {spam_server, spam_agent}, false},
        {"CANCEL", {spam_agent}, false},
        {"OPTIONS", {spam_agent, spam_server}, false},
    };
    start({.options = "--spam"});
    for (const auto& [method, headers, dropped] : cases)
        EXPECT_EQ(!peer.request(method, "201", {.headers = headers}).receive(), dropped) << method << listed(headers);

    auto call = dial();
    wire_message refusal = peer.build_response(call.first, 486, {.headers = {spam_agent, spam_server}});
    refusal.start_line = "SIP/2.0 486 do not  Disturb";
    peer.send(refusal);
    expect_state(LS_DIALING);
    call.answer(486, {.headers = {spam_agent, spam_server}});
    expect_state(LS_REMOTE_BUSY);
}

TEST_F(SpamFilter, DroppedMessageIsNoTraffic) {
    start({.options = "--spam"});
    advance(8s);
    peer.request("BYE", "201", {.headers = {spam_agent}});
    advance(2s);
    EXPECT_EQ(peer.keep_alives, 1);
}

TEST_F(SpamFilter, IsOffUnlessAskedFor) {
    start();
    auto call = incoming_call();
    call.bye({.headers = {spam_agent}});
    call.expect_response(200);
}

using Repeats = Flow;

TEST_F(Repeats, AnsweredInviteIsDroppedForTenSecondsWhileItIsTheSame) {
    start();
    auto call = incoming_call();
    peer.show_repeats = true;
    advance(9s);
    peer.send(call.first);
    expect_nothing();

    wire_message changed = call.first;
    peer.send(changed.set({"Subject: changed"}));
    call.expect_response(200);
    call.ack();
    advance(2s);
    peer.send(call.first);
    call.expect_response(200);
}

TEST_F(Repeats, RepeatedAnswerIsAcknowledgedAgainForTenSeconds) {
    start();
    peer.show_repeats = true;
    auto call = dial();
    const auto ok = call.respond(200);
    const auto ack = call.expect_request("ACK");
    advance(9s);
    peer.send(ok);
    EXPECT_EQ(call.expect_request("ACK").raw, ack.raw);
    advance(1100ms);
    peer.send(ok);
    peer.expect_nothing();
}

TEST_F(Repeats, AnAckIsConsumedOnlyWhenItBringsABody) {
    start();
    peer.show_repeats = true;
    auto call = peer.invite("201");
    handset.send("hd");
    call.expect_response(200);
    drain();

    // The 200 is still re-sent: an ACK that names no answer of ours goes on to the stack, which has no use for it.
    log.clear();
    call.ack({.headers = {"To: <sip:201@127.0.0.2>;tag=other"}});
    EXPECT_TRUE(log.contains("no transaction found! type = 11"));
    EXPECT_TRUE(log.contains("new transaction!"));
    advance(500ms);
    call.expect_response(200);

    // Its own ACK, with a body that is no description, is consumed here, and the re-sending ends.
    log.clear();
    call.ack({.headers = {"Content-Type: text/plain"}, .body = "hello"});
    EXPECT_TRUE(log.contains("no sdp in message for ack!"));
    EXPECT_TRUE(log.contains("resend message filtered!"));
    EXPECT_FALSE(log.contains("no transaction found!"));
    advance(10s);
    expect_nothing();
    expect_state(LS_CONNECTED);
}

using BrokenDatagrams = Flow;

TEST_F(BrokenDatagrams, NeverDisturbACall) {
    start({.options = "--spam"});
    auto call = incoming_call();
    std::string marks, list = "Allow: A";
    while (marks.size() < 60'000) {
        marks += "BYE cancel User-Agent RTC/1. Server ";
        list += ",A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A";
    }
    for (const std::string& datagram :
         {""s, "\r\n\0"s, "BYE"s, "SIP/2.0 200 OK\r\n\r\n"s, "\1\1\xff\xff"s, std::string(65507, '\xff'), marks})
        peer.send_raw(datagram);
    for (const std::string& change : texts{"Via:", "From:", "To:", "Call-ID:", "CSeq:", "To: <sip:201@x>;tag", list}) {
        log.clear();
        peer.send(call.build("BYE").set({change}));
        EXPECT_TRUE(log.contains("dropped")) << change.substr(0, 20);
    }
    peer.send(peer.build_response(call.first, 486)); // of no transaction
    expect_nothing();

    call.send(call.build("BYE").set({"Contact:", "Max-Forwards:"}));
    call.expect_response(200);
}

} // namespace
} // namespace tipring::test
