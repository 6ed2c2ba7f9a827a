// STUN and the keep-alives.
#include "flows/flow.h"
#include "runtime/dns_messages.h"
#include "runtime/udp_peer.h"

namespace tipring::test {
namespace {

const sockaddr_in sip_socket = parse_sockaddr_in("127.0.0.1:5060").value();

/// A Binding Response that maps to 127.0.0.9 and this port.
std::string stun_answer(const std::string& request, int port) {
    // The id is copied from bytes 4 to 19 of the request, which is how an answer finds its
    // request. The length 12 covers one mapped address: 4 bytes of attribute header and 8 of
    // family, port and address, so the whole datagram has 32 bytes.
    return u16(0x0101) + u16(12) + request.substr(4, 16) + u16(1) + u16(8) + u16(1) + u16(port) + u16(0x7f00) + u16(9);
}

struct Stun : Flow {
    /// The one request that comes after exactly this time.
    std::string request_after(seconds time, place at = {}) {
        // The request must fall into a window of 200 ms around the given time: for 3 s, nothing
        // may come in the first 2.9 s and exactly one request by 3.1 s.
        advance(time - 100ms);
        check_exactly(server.receive_all(), {}, "early STUN requests", at);
        advance(200ms);
        const texts requests = server.receive_all();
        if (requests.size() != 1)
            fail("expected one STUN request, but got:" + listed(requests), at);
        return requests.front();
    }

    void send(const udp_peer& from, const std::string& datagram) {
        from.send(datagram, sip_socket);
        settle();
    }

    udp_peer server{"127.0.0.3:3478"};
};

TEST_F(Stun, EverythingWaitsForThePublicAddress) {
    ASSERT_TRUE(boot({.options = "-x stun.test --mwi 1", .hosts = "127.0.0.3 stun.test\n"}));
    const std::string first = request_after(3s);
    EXPECT_EQ(first, u16(1) + u16(8) + first.substr(4, 16) + u16(3) + u16(4) + u16(0) + u16(0));
    advance(3s);
    EXPECT_NE(server.receive().value().data, first);
    peer.expect_nothing();
    EXPECT_EQ(gateway.connection_count(), 0);

    // This answers the first request although a second one with another id is already out, so an
    // older id must stay valid until an answer has come.
    send(server, stun_answer(first, 40000));
    const wire_message request = peer.expect_request("REGISTER");
    request.expect_lines({"Via: SIP/2.0/UDP 127.0.0.9:40000;{}", "Contact: <sip:201@127.0.0.9:40000{}"});
    peer.respond(request, 200);
    advance(2100ms);
    peer.expect_request("SUBSCRIBE");
    EXPECT_EQ(gateway.connection_count(), 2);
}

TEST_F(Stun, LaterAnswersOnlyMoveTheAddress) {
    ASSERT_TRUE(boot({.options = "--syscfg",
                      .store = {"SIP_GROUP_NUM=1", stored_account(0, "201"), "SIP_STUN_SERVER=127.0.0.3:3478",
                                "SIP_NAT_TRAVERSAL=STUN"}}));
    send(server, stun_answer(request_after(3s), 40000));
    peer.respond(peer.expect_request("REGISTER"), 200);
    // Once an address is known the next request comes after 30 s, not 3 s. The new port causes no
    // new REGISTER; it shows in the next INVITE, where 5060 is left out of Via and Contact as the
    // default port.
    send(server, stun_answer(request_after(30s), 5060));
    peer.expect_nothing();
    dial().first.expect_lines({"Via: SIP/2.0/UDP 127.0.0.9;{}", "Contact: {}<sip:201@127.0.0.9>"});
}

TEST_F(Stun, OnlyTheServersAnswerToARequestOfOursCounts) {
    ASSERT_TRUE(boot({.options = "-x 127.0.0.3"}));
    const std::string request = request_after(3s), good = stun_answer(request, 40000);
    std::string other_id = stun_answer(request, 666);
    // Byte 19 is the last one of the id, so this answer differs from a good one in a single bit.
    // Port 666 would show up in the Via below if a wrong answer were taken.
    other_id[19] ^= 1;
    send(udp_peer{"127.0.0.4:3478"}, stun_answer(request, 666));
    send(udp_peer{"127.0.0.3:3479"}, stun_answer(request, 666));
    send(server, other_id);
    send(server, u16(0x0101) + u16(0) + request.substr(4, 16)); // no address
    send(server, u16(0x0111) + good.substr(2));                 // an error response
    send(server, good + "long");
    // 28 bytes end after the port, so the address itself is missing.
    send(server, good.substr(0, 28));
    peer.expect_nothing();

    send(server, good);
    peer.respond(peer.expect_request("REGISTER"), 200);
    send(server, stun_answer(request, 666)); // answered already
    advance(1100ms);
    dial().first.expect_lines({"Via: SIP/2.0/UDP 127.0.0.9:40000;{}"});
}

TEST_F(Stun, AnswerIsIgnoredWhenNoServerIsConfigured) {
    start();
    send(server, stun_answer(std::string(20, '\0'), 666));
    peer.expect_nothing();
    dial().first.expect_lines({"Via: SIP/2.0/UDP 127.0.0.1:5060;{}"});
}

TEST_F(Stun, OwnRequestsDoNotCountAsTraffic) {
    ASSERT_TRUE(boot({.options = "-x 127.0.0.3"}));
    // Keep-alives are due after 10 s and 20 s of silence. If the STUN requests sent meanwhile
    // counted as traffic, they would put these off.
    advance(21s);
    EXPECT_EQ(peer.keep_alives, 2);
}

TEST_F(Stun, RequestsAndKeepAlivesGoOutWithoutALineForTheirDestination) {
    ASSERT_TRUE(boot({.options = "-x 127.0.0.3"}));
    log.clear();
    advance(10s);
    ASSERT_EQ(peer.keep_alives, 1);
    const std::string text = log.text();
    EXPECT_TRUE(contains(text, "stun msg sending!") && contains(text, "UDP keepalive!"));
    EXPECT_FALSE(contains(text, "\t127.0.0.3:3478\n")) << text;
    EXPECT_FALSE(contains(text, "\t127.0.0.2:5060\n")) << text;
}

using KeepAlive = Flow;

TEST_F(KeepAlive, GoesToEveryAccountsServerWhileTheSocketIsSilent) {
    sip_peer second{"127.0.0.3:5062"};
    second.answers["REGISTER"] = 200;
    start({.options = "--syscfg",
           .store = {"SIP_KEEPALIVE_INTERVAL=5", "SIP_GROUP_NUM=2", stored_account(0, "201"),
                     stored_account(1, "202", 1, "sip.test:5062")},
           .lines = 2,
           .hosts = "127.0.0.3 sip.test\n"});
    advance(15s);
    EXPECT_EQ(std::pair(peer.keep_alives, second.keep_alives), std::pair(3, 3));

    // What arrives counts as traffic too: the datagram at 15 s moves the next keep-alive from 20 s
    // to 25 s.
    peer.send_raw("anything");
    advance(5s);
    EXPECT_EQ(peer.keep_alives, 3);
    advance(5s);
    EXPECT_EQ(peer.keep_alives, 4);
}

TEST_F(KeepAlive, IntervalOutOfRangeIsTenSecondsWhateverTheDateDoes) {
    // 601 is refused as a whole, not cut to a limit: 30 s bring three keep-alives, one every 10 s.
    start({.store = {"SIP_KEEPALIVE_INTERVAL=601"}});
    step_wall_clock(-3600s);
    advance(30s);
    EXPECT_EQ(peer.keep_alives, 3);
}

TEST_F(KeepAlive, CanBeSwitchedOff) {
    start({.options = "--noalive"});
    advance(100s);
    EXPECT_EQ(peer.keep_alives, 0);
}

} // namespace
} // namespace tipring::test
