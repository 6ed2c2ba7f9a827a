/*
 * Checks how the device asks for news of waiting messages and passes it on to the handset. One
 * half follows the SUBSCRIBE through simulated time: start, challenge, grant, refresh, failure and
 * back-off, each step answered by the peer and the next request awaited after an exact delay. The
 * other half sends NOTIFY bodies and compares the texts that the handset gets. The time zone test
 * stands apart and reads the settings file directly, as the zone shifts the Date header.
 */
#include "agent/sipmsg/common.h"
#include "flows/account_flow.h"
#include "rig/files.h"
#include "runtime/syscfg.h"

namespace tipring::test {
namespace {

struct MessageWaiting : AccountFlow {
    wire_message subscribe_after(milliseconds delay, place at = {}) {
        return request_after(delay, "SUBSCRIBE", peer, at);
    }

    wire_message first_subscribe(const texts& store = {}) {
        start({.options = "--mwi 1", .store = store});
        return subscribe_after(1s);
    }

    // The event name is written with capitals on purpose, as its case must not matter. The 200 is
    // expected even when the number is unknown or the body is empty.
    wire_message notify(const std::string& number, const std::string& body) {
        return peer
            .request("NOTIFY", number,
                     {.headers = {"Event: Message-Summary", "Content-Type: application/simple-message-summary"},
                      .body = body})
            .expect_response(200);
    }
};

TEST_F(MessageWaiting, SubscribesWithCredentialsAndRefreshesInTheDialog) {
    const auto first = first_subscribe({"TZ=GMT-5"});
    first.expect_head({"SUBSCRIBE sip:201@127.0.0.2 SIP/2.0", "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK{}",
                       "From: \"Bob\" <sip:201@127.0.0.2>;tag={}", "To: \"Bob\" <sip:201@127.0.0.2>",
                       "Call-ID: {}@127.0.0.1", "CSeq: 3 SUBSCRIBE", "Contact: <sip:201@127.0.0.1:5060>",
                       "Date: Tue,  14  Nov  2023  17:13:22 GMT", "Max-Forwards: 30", "User-Agent: KVR SIP",
                       "Event: message-summary", "Expires: 3600", "Accept: application/simple-message-summary",
                       "Content-Length: 0"});
    peer.respond(first, 407, challenge(407));

    const auto second = peer.expect_request("SUBSCRIBE").expect_digest("Proxy-Authorization", "bob", "secret");
    second.expect_head({first.start_line, "Via: {}", "From: " + first.header("From"), "To: " + first.header("To"),
                        "Call-ID: " + first.call_id(), "CSeq: 4 SUBSCRIBE", "Contact: <sip:201@127.0.0.1:5060>",
                        "Proxy-Authorization: {}uri=\"sip:201@127.0.0.2\"{}", "Max-Forwards: 30", "User-Agent: KVR SIP",
                        "Event: message-summary", "Expires: 3600", "Accept: application/simple-message-summary",
                        "Content-Length: 0"});
    // The long tag must come back whole in the refresh, or the server would not recognise the
    // dialog.
    const std::string to = "To: \"Bob\" <sip:201@127.0.0.2>;tag=" + std::string(40, 'a');
    peer.respond(second, 200, {.headers = {to, "Expires: 100"}});

    // The refresh comes at half the granted 100 s, and from now on 100 is also the period asked
    // for.
    const auto refresh = subscribe_after(50s).expect_lines(
        {"From: " + first.header("From"), to, "Call-ID: " + first.call_id(), "CSeq: 5 SUBSCRIBE", "Expires: 100"});
    // A grant of 0 does not become the period; the device tries again after 10 s. The 481 then
    // ends the dialog, so the next To has no tag.
    peer.respond(refresh, 200, expires("0"));
    peer.respond(subscribe_after(10s), 481);
    subscribe_after(5s + 10s).expect_lines({"To: " + first.header("To"), "Expires: 100"});
}

// The SUBSCRIBE's Date is the device's own time of day, by the offset of its time zone.
TEST(TimeZone, IsAWholeNumberOfHoursAfterASignOrNothing) {
    const std::pair<const char*, int> cases[] = {
        {"TZ=GMT-5", -5}, {"TZ=-5", -5}, {"TZ=+8", 8},  {"TZ=GMT+8", 8}, {"TZ=+24", 24},
        {"TZ=-24", -24},  {"TZ=+25", 0}, {"TZ=-25", 0}, {"TZ=8", 0},     {"TZ=GMT8", 0},
        {"TZ=UTC+1", 0},  {"TZ=", 0},    {"", 0},
    };
    setenv("TIPRING_SYSCFG", "/tmp/store", 1);
    for (const auto& [line, hours] : cases) {
        // Each row replaces the stored line and loads it again, so a malformed one must give 0 and
        // not keep the hours of the row before.
        write_file("/tmp/store", format("%s\n", line));
        syscfg_load();
        EXPECT_EQ(get_timezone(), hours) << line;
    }
}

TEST_F(MessageWaiting, WaitsForTheRegistration) {
    const auto registration = first_register({.options = "--mwi 1 --subscribe-expiry 60"});
    advance(8s);
    peer.respond(registration, 200);
    subscribe_after(4s).expect_lines({"Expires: 60"});
}

TEST_F(MessageWaiting, AnswersFiveChallengesInARow) {
    auto request = first_subscribe();
    // Five challenges are answered at once. The sixth counts as a failure and brings a wait of 5 s
    // plus 10 s, then 5 s plus 20 s, after which five more are answered.
    for (const seconds pause : {10s, 20s}) {
        for (int answered = 0; answered < 5; ++answered) {
            peer.respond(request, 401, challenge(401));
            request = peer.expect_request("SUBSCRIBE").expect_digest("Authorization", "bob", "secret");
        }
        peer.respond(request, 401, challenge(401));
        request = subscribe_after(5s + pause);
    }
}

TEST_F(MessageWaiting, BacksOffUntilItIsGrantedAndStopsWhenForbidden) {
    first_subscribe();
    // Left unanswered, the first request times out after 32 s and is the first failure, which adds
    // 10 s.
    auto request = subscribe_after(32s + 10s);
    for (int failures = 2; failures <= 31; ++failures) {
        // A 202 counts as a failure just like a 500. The second failure gives 25 s, the third 35 s
        // and the 29th 295 s.
        peer.respond(request, failures % 2 ? 202 : 500);
        request = subscribe_after(5s + (failures < 30 ? failures * 10s : 3600ms));
    }
    peer.respond(request, 200, expires("60"));
    // The grant has cleared the count, so this 404 is a first failure again with 15 s, whereas the
    // 403 ends the attempts for good.
    peer.respond(subscribe_after(30s), 404);
    peer.respond(subscribe_after(5s + 10s), 403);
    advance(4000s);
    peer.expect_nothing();
}

TEST_F(MessageWaiting, SummariesReachTheFirstLine) {
    start({.options = "--mwi 1", .lines = 2});
    // The number told is that of new messages, before the slash: 2/8 gives MWI2. A readable count
    // overrides the flag, so yes with 0/3 gives a bare MWI, and yes without a count gives MWI1.
    const std::pair<std::string, texts> cases[] = {
        {"Messages-Waiting: yes\r\nMessage-Account: sip:201@x\r\nVoice-Message: 2/8 (0/2)\r\n", {"MWI2"}},
        {"\r\n messages-waiting:YES\n", {"MWI1"}},
        {"Messages-Waiting: no\r\n", {"MWI"}},
        {"Messages-Waiting: yes\r\nVoicemail: 0/3\r\n", {"MWI"}},
        {"Messages-Waiting: yes\r\nVoice-Message: 4/0", {"MWI1"}}, // an unfinished line is not read
        {"Voice-Message: -3/0\r\n", {}},
        {"Voice-Message: 3\r\n", {}},
        {"Messages-Waiting: yes\r\nVoice-Message: 3\r\n", {"MWI1"}},  // an unreadable count leaves the flag
        {"Messages-Waiting yes\r\nVoice-Message: 2/0\r\n", {"MWI2"}}, // and an unreadable flag the count
        {"Fax-Message: 1/0\r\n", {}},
        {"", {}},
    };
    constexpr std::string_view not_taken = "event is not refer"; // what the log says of a NOTIFY left unread
    for (const auto& [body, told] : cases) {
        SCOPED_TRACE(body);
        log.clear();
        notify("201", body).expect_lines({"To: <sip:201@127.0.0.2>", "Date: {},  {}  Nov  2023  {}:21 GMT"});
        handset_of(2).expect(told);
        // A body with nothing useful in it is still read as a summary; an empty one is not.
        EXPECT_EQ(log.contains(not_taken), body.empty());
    }
    log.clear();
    notify("999", "Messages-Waiting: yes\r\n");
    handset_of(2).expect_nothing();
    handset.expect_nothing();
    EXPECT_TRUE(log.contains(not_taken));
}

TEST_F(MessageWaiting, SwitchedOffItShowsNoCountsAndWithMulSvrItNamesTheAccount) {
    start(two_servers("--mul-svr", 2));
    notify("301", "Voice-Message: 2/0\r\n");
    notify("301", "Messages-Waiting: yes\r\n");
    notify("201", "Voice-Message: 0/0\r\n");
    // The account 301 is told MWI1, not MWI2, though a summary counted two, and once for both of
    // its NOTIFYs.
    handset.expect({"LINE2 MWI1", "LINE1 MWI"});
    advance(10s);
    peer.expect_nothing();
}

TEST_F(MessageWaiting, OtherDialectsAreNotTold) {
    start({.options = "--mwi 1 --newui"});
    notify("201", "Messages-Waiting: yes\r\n");
    handset.expect_nothing();
}

} // namespace
} // namespace tipring::test
