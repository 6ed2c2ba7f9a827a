// The device outlasts whatever it depends on, and needs no restart.
#include "flows/flow.h"
#include "runtime/dns_messages.h"
#include "runtime/udp_peer.h"

#include <filesystem>
#include <malloc.h>

// Only the sanitizer runtime defines this function. In a build without it the weak symbol has a
// null address, which heap_in_use() tests for.
extern "C" [[gnu::weak]] std::size_t __sanitizer_get_current_allocated_bytes();

namespace tipring::test {
namespace {

// Each test takes one dependency away, lets time pass, brings it back, and then requires calls
// both ways on the same running phone.
class Outage : public Flow {
protected:
    // Proves that registration, handset and gateway all work again. Requests left over from the
    // outage are drained first, as they would be taken for those of the new calls. One call is
    // ended by us and the other by the peer, after which the handset still has to hang up. The
    // caller's place is passed on so that a failure points to the test.
    void expect_calls_both_ways(place at = {}) {
        peer.drain();
        expect_state(LS_IDLE, 1, at);
        auto placed = outgoing_call("555", 1, at);
        gateway.expect_media({"on ulaw/0 to 127.0.0.2:{}"}, at);
        handset.send("hu");
        placed.accept("BYE", 200, {}, at);

        auto taken = incoming_call("201", {}, at);
        gateway.expect_media({"on ulaw/0 to 127.0.0.2:{}"}, at);
        taken.bye();
        taken.expect_response(200, "BYE", at);
        handset.expect_some({"bz", "display CALL END"}, at);
        handset.send("hu");
        gateway.expect_media({}, at);
    }

    void miss_a_call(place at = {}) {
        auto call = peer.invite("201");
        // One second past the 180 for which an unanswered call may ring.
        advance(181s);
        call.expect_response(408, "INVITE", at);
        // Without the ACK the phone would go on repeating its 408.
        call.ack();
    }
};

TEST_F(Outage, OfTheRegistrar) {
    start();
    // With no prepared answer left, each REGISTER now stays unanswered.
    peer.answers.clear();
    advance(1h);
    handset.expect_some({"RSIP"});
    expect_state(LS_IDLE_ERROR);

    peer.answers["REGISTER"] = 200;
    advance(15s);
    handset.expect_some({"SVRD0"});
    expect_calls_both_ways();
}

TEST_F(Outage, OfTheNameServer) {
    const udp_peer name_server{"127.0.0.53:53"};
    bool away = false;
    // The pump has to exist before start(), which needs the name resolved. Queries are read even
    // while the server is away, so that none waits in the socket to be answered late on its
    // return.
    const pump serve{[&] {
        while (const auto query = name_server.receive())
            if (!away)
                name_server.send(dns_answer(query->data, {{a_record("sip.example.test", "127.0.0.2")}}), query->sender);
    }};
    start({.options = "-s sip.example.test"});
    advance(30min);
    away = true;
    advance(1h); // half-way through, the address that the daemon knows grows too old
    expect_state(LS_IDLE_ERROR);

    away = false;
    advance(15s);
    expect_calls_both_ways();
}

// Name servers give 0.0.0.0 to the names that they block. What is sent there comes back to this host, whose own
// answer to its REGISTER would pass for the registrar's.
TEST_F(Outage, OfANameServerThatComesToBlockTheRegistrar) {
    const udp_peer name_server{"127.0.0.53:53"};
    std::string address = "127.0.0.2";
    const pump serve{[&] {
        while (const auto query = name_server.receive())
            name_server.send(dns_answer(query->data, {{a_record("sip.example.test", address.c_str())}}), query->sender);
    }};
    start({.options = "-s sip.example.test"});
    address = "0.0.0.0";
    // Long enough for the good address to grow too old, after which the blocked one is the only
    // one on offer.
    advance(90min);
    expect_state(LS_IDLE_ERROR);
    EXPECT_FALSE(log.contains("register received"));

    address = "127.0.0.2";
    advance(15s);
    expect_calls_both_ways();
}

// Losing the gateway does not end the call: the BYE is sent only when the handset hangs up an hour
// later. A new call is refused with 606 until the gateway is back.
TEST_F(Outage, OfTheGatewayDuringACall) {
    start();
    auto call = incoming_call();
    gateway.stop();
    advance(1h);
    handset.send("hu");
    call.accept("BYE");
    peer.invite("201").expect_response(606);

    ASSERT_TRUE(gateway.start());
    advance(2s);
    expect_calls_both_ways();
}

TEST_F(Outage, OfAGatewayThatHangs) {
    start();
    // Unlike a stopped gateway, this one is still there but does not answer, so each call has to
    // give up waiting by itself.
    gateway.silent = true;
    for (int attempt = 0; attempt < 6; ++attempt) {
        auto call = peer.invite("201");
        call.expect_response(606);
        call.ack();
        advance(10min);
    }
    gateway.silent = false;
    advance(2s);
    expect_calls_both_ways();
}

TEST_F(Outage, OfTheUserInterface) {
    start();
    handset.stop();
    miss_a_call();
    advance(1h);
    ASSERT_TRUE(handset.start());
    expect_calls_both_ways();
}

TEST_F(Outage, OfAUserInterfaceThatHangs) {
    start();
    handset.deaf = true;
    // Twenty calls of 181 seconds make an hour of messages that the handset does not read.
    for (int attempt = 0; attempt < 20; ++attempt)
        miss_a_call();
    handset.deaf = false;
    advance(2s);
    handset.drain();
    expect_calls_both_ways();
}

// With -e 120 the refresh is due after 60 seconds: silence at 58, a REGISTER at 60. The call
// record must show the same 60 seconds, not a day more or less.
TEST_F(Outage, StepsOfTheWallClockMoveNoTimer) {
    start({.options = "-e 120"});
    for (const std::chrono::hours step : {24h, -24h}) {
        auto call = incoming_call();
        // Automatic answers are off, so that the refresh can be awaited and answered by hand.
        peer.answers.clear();
        step_wall_clock(step);
        advance(58s);
        peer.expect_nothing();
        advance(2s);
        peer.respond(peer.expect_request("REGISTER"), 200);

        handset.send("hu");
        call.accept("BYE");
        handset.expect_some({"CDR I 555 \"Ann\" {} 60"});
        expect_calls_both_ways();
    }
}

// Under the sanitizer, malloc is replaced and mallinfo2() would not see its blocks. The result is
// signed because the heap may also shrink between two readings.
std::ptrdiff_t heap_in_use() {
    const auto sanitized = __sanitizer_get_current_allocated_bytes;
    return static_cast<std::ptrdiff_t>(sanitized ? sanitized() : mallinfo2().uordblks);
}

std::ptrdiff_t open_descriptors() {
    // The iterator's own descriptor is counted too, but in both readings, so it cancels out.
    return std::ranges::distance(std::filesystem::directory_iterator{"/proc/self/fd"});
}

TEST_F(Outage, ThirtyDaysLeaveTheHeapWhereItWasAfterOne) {
    start({.options = "-e 3600", .store = {"SIP_KEEPALIVE_INTERVAL=600"}});
    // Six rounds of calls four hours apart, then a missed call. The queues and the captured log
    // are emptied at the end, since they live in the same heap and would count as growth.
    const auto live_a_day = [&] {
        for (int watch = 0; watch < 6; ++watch) {
            expect_calls_both_ways();
            advance(4h);
        }
        miss_a_call();
        advance(1h);
        peer.drain();
        drain();
        log.clear();
    };
    // The first day comes before the reading, so that whatever is allocated once and then kept is
    // not mistaken for a leak.
    live_a_day();
    const std::ptrdiff_t heap = heap_in_use(), descriptors = open_descriptors();
    for (int day = 2; day <= 30; ++day)
        live_a_day();
    EXPECT_LE(heap_in_use() - heap, 512); // a block in one of the scripted parties' queues
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(Outage, AFloodOfLongRouteSetsIsForgottenAsItComes) {
    start();
    // Each line has 93 characters, so the 200 of them add about 18.6 kB to every INVITE, and to
    // every copy that is kept of it.
    const texts routes(200, "Record-Route: <sip:" + std::string(60, 'a') + "@127.0.0.2;lr>");
    const auto take_and_end = [&] {
        auto call = incoming_call("201", {.headers = routes});
        handset.send("hu");
        call.accept("BYE");
        handset.drain();
    };
    take_and_end();
    const std::ptrdiff_t heap = heap_in_use();
    for (int call = 0; call < 100; ++call)
        take_and_end();
    // Answered BYEs wait for copies of their 200s, within the bound of answered requests: 8.5 MB without it.
    EXPECT_LE(heap_in_use() - heap, 4'000'000);
}

} // namespace
} // namespace tipring::test
