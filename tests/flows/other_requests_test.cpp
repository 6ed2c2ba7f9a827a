/*
 * Plays a peer that sends the phone requests outside a call, and checks the status and header
 * lines of each answer along with the OPTIONS that the phone sends of its own accord. A test
 * starts the phone, sends through the peer, and moves a simulated clock to let timers run out.
 * Several tests then look into the application's transaction stack, as an answered request has to
 * stay for a while to absorb repeats and must then be freed. Expected lines are patterns in which
 * {} stands for text that varies.
 */
#include "flows/account_flow.h"

#include "model/app.h"

namespace tipring::test {
namespace {

using OtherRequests = AccountFlow;

const std::string allow = "Allow: INVITE, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REFER, REGISTER, MESSAGE, INFO, SUBSCRIBE";

// The answer copies every Via and Record-Route in the order received, because it travels back
// along them. Its Contact names the first number, 201, even though 202 was asked.
TEST_F(OtherRequests, OptionsIsAnsweredForOurNumbersOnly) {
    start(two_numbers(""));
    const texts path = {"Via: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bK1", "Via: SIP/2.0/UDP 127.0.0.9;branch=z9hG4bK2",
                        "Record-Route: <sip:127.0.0.2;lr>", "Record-Route: <sip:127.0.0.8;lr>"};
    auto probe = peer.request("OPTIONS", "202", {.headers = path});
    probe.expect_response(200).expect_head(
        {"SIP/2.0 200 OK", path[0], path[1], path[2], path[3], "From: " + probe.local, "To: <sip:202@127.0.0.2>;tag={}",
         "Call-ID: " + probe.call_id, "CSeq: 1 OPTIONS", "Contact: <sip:201@127.0.0.1:5060>", "User-Agent: KVR SIP",
         allow, "Content-Length: 0"});

    // A To that already has a tag is returned unchanged; a second tag would make it a different
    // dialog.
    peer.request("OPTIONS", "201", {.headers = {"To: <sip:201@x>;tag=1"}})
        .expect_response(200)
        .expect_lines({"To: <sip:201@x>;tag=1"});
    peer.request("OPTIONS", "999").expect_response(404).expect_lines({"SIP/2.0 404 Not Found", "To: {};tag={}"});
    // A URI without a user part names no number at all and gets 400, while an unknown number gets
    // 404.
    peer.request("OPTIONS", "201", {.uri = "sip:127.0.0.1"}).expect_response(400);
    expect_nothing();
}

// The REGISTER shows the address that the hosts entry gives for the domain, while the OPTIONS
// keeps the name itself. The long expiry of 1000 seconds keeps a refresh from falling among the
// OPTIONS, which are awaited over some 96 seconds.
TEST_F(OtherRequests, RegMode1SendsOptionsWhileRegisteredAndResolvesTheDomain) {
    const auto registration =
        first_register({.options = "--reg-mode 1 --domain example.test -e 1000", .hosts = "127.0.0.7 example.test\n"});
    registration.expect_lines({"To: \"Bob\" <sip:201@127.0.0.7>"});
    advance(2s);
    peer.respond(registration, 200);
    request_after(4s, "OPTIONS", peer)
        .expect_head({"OPTIONS sip:201@127.0.0.2 SIP/2.0", "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK{}",
                      "From: \"Bob\" <sip:201@example.test>;tag={}", "To: \"Bob\" <sip:201@example.test>",
                      "Call-ID: " + registration.call_id(), "CSeq: 3 OPTIONS", "Contact: <sip:201@127.0.0.1:5060>",
                      "Max-Forwards: 30", "User-Agent: KVR SIP", "Content-Length: 0"});
    drain();
    request_after(90s, "OPTIONS", peer);
    handset.expect_nothing();
}

// The request URI has no user here, so only the Contact tells for which number each OPTIONS was
// sent. They come in the order of the accounts.
TEST_F(OtherRequests, TheLinkTestAddressesTheServerItselfForEachNumber) {
    start(two_numbers("--reg-mode 2 --link-test"));
    advance(10ms);
    for (const std::string number : {"201", "202"})
        peer.expect_request("OPTIONS").expect_lines(
            {"OPTIONS sip:127.0.0.2 SIP/2.0", "Contact: <sip:" + number + "@{}"});
}

// Number 999 is not one of ours and the request has no credentials, yet it gets a 200. Neither the
// handset nor the gateway may hear of it.
TEST_F(OtherRequests, ARegisterIsGrantedUnexamined) {
    start();
    peer.request("REGISTER", "999").expect_response(200).expect_lines({"Expires: 300", allow});
    expect_nothing();
}

// The NOTIFY with "o: refer;id=3" uses the compact name of the Event header. It gets 200 where
// other events, or none, get 489.
TEST_F(OtherRequests, EachGetsAFinalResponseAndIsForgotten) {
    start();
    const std::tuple<std::string, texts, int> cases[] = {
        {"SUBSCRIBE", {"Event: message-summary"}, 489},
        {"NOTIFY", {"Event: check-sync"}, 489},
        {"NOTIFY", {}, 489},
        {"NOTIFY", {"o: refer;id=3"}, 200},
        {"PUBLISH", {}, 501},
        {"UPDATE", {}, 501},
        {"PRACK", {}, 501},
        {"WHATEVER", {}, 501},
        {"REFER", {"Refer-To: <sip:1@x>"}, 400},
        {"INFO", {}, 481},
        {"BYE", {}, 481},
        {"CANCEL", {}, 481},
    };
    for (const auto& [method, headers, status] : cases)
        peer.request(method, "201", {.headers = headers}).expect_response(status, method);
    // An answered request that is not an INVITE stays for 32 seconds (64 times T1) to absorb
    // repeats over UDP, so a second more must leave the stack empty.
    advance(33s);
    expect_nothing();
    EXPECT_EQ(application().phone.stack.transaction_count(), 0);
}

// The number of answered requests that are kept is bounded, and the oldest go first. The INVITE
// that is still ringing is older than all of them but has no final answer yet, so it must not be
// pushed out.
TEST_F(OtherRequests, AFloodPushesOutTheOldestAnswersAndLeavesACallAlone) {
    start();
    auto ringing = peer.invite("201");
    ringing.expect_response(180);
    // The answer to a repeated request equals an earlier one byte for byte, and the peer has to
    // show it nevertheless.
    peer.show_repeats = true;
    std::vector<wire_message> requests, answers;
    for (int count = 0; count < 400; ++count) {
        auto probe = peer.request("OPTIONS", "201");
        requests.push_back(probe.first);
        answers.push_back(probe.expect_response(200));
    }
    EXPECT_LT(application().phone.stack.transaction_count(), 200);
    EXPECT_TRUE(application().phone.finished_transactions.empty());

    // A transaction that is still there repeats its answer; a new one makes a new tag.
    peer.send(requests.back());
    EXPECT_EQ(peer.receive().value().raw, answers.back().raw);
    peer.send(requests.front());
    EXPECT_NE(peer.receive().value().header("To"), answers.front().header("To"));

    handset.send("hd");
    ringing.expect_response(200);
}

// The hundred requests are answered about 20 seconds before the refresh, which is due at half of
// the 40 seconds. Another 13 seconds take them past their 32, so they all end together while the
// REGISTER's 200 is still waiting to be read.
TEST_F(OtherRequests, ATransactionThatEndsBehindABacklogIsFreedOnce) {
    start_registered({.options = "-e 40"});
    for (int count = 0; count < 100; ++count)
        peer.request("OPTIONS", "201");
    peer.drain();
    const auto refresh = register_after(20s);
    const pump slow_turns{[] { advance_clock(60ms); }}; // so that the REGISTER's last timer is due while it waits
    // The clock has to jump before the datagrams are sent, so that the expired transactions and
    // the two copies of the 200 meet in the same stretch of work.
    at_once([&] {
        advance_clock(13s); // the hundred end in one turn, which this datagram fills
        peer.send_raw("\r\n");
        peer.respond(refresh, 200);
        peer.respond(refresh, 200);
    });
    handset.expect({"SVRD0", "SVRD0"});
    EXPECT_EQ(application().phone.stack.transaction_count(), 0);
    EXPECT_TRUE(application().phone.finished_transactions.empty());
}

} // namespace
} // namespace tipring::test
