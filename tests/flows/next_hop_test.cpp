/*
 * Checks to which host the daemon sends its requests and responses, and which Request-URI, Route
 * headers and credentials they carry. The fixture adds a second SIP peer, proxy, to the inherited
 * one, so a test can give the daemon an outbound proxy, a Record-Route or a Contact that names the
 * one and then see that the other hears nothing. Calls are set up first, since their dialog
 * supplies the routes and the target that later requests use. One test goes past the network and
 * asks sipmsg_get_destination directly, under the global gi_p2p.
 */
#include "agent/sipmsg/route.h"
#include "flows/account_flow.h"
#include "runtime/udp_peer.h"
#include "sip/wire.h"

namespace tipring::test {
namespace {

struct NextHop : AccountFlow {
    sip_peer proxy{"127.0.0.3:5070"};

    // near is the address at which proxy listens. No peer here listens at far, so a request that
    // skipped the nearest hop would be missed.
    const std::string near = "<sip:127.0.0.3:5070;lr>";
    const std::string far = "<sip:127.0.0.4;lr>";

    /// A call of ours whose 200 recorded these routes, the farthest first.
    peer_call call_through(const std::string& routes) {
        auto call = dial();
        call.respond(200, {.headers = {"Record-Route: " + routes}});
        return call;
    }

    /// Challenges a request for as long as it comes again, and gives the number of times that it did.
    int challenge_again_and_again(wire_message request) {
        const texts routes = request.values("Route");
        // The limit keeps the loop finite if the daemon never gives up. A result of 20 therefore
        // means that no end was seen, while a smaller one is the number of repeats before it
        // stopped.
        for (int times = 0; times < 20; ++times) {
            proxy.respond(request, 407, challenge(407));
            const auto again = proxy.receive([&](const wire_message& any) { return any.method() == request.method(); });
            if (!again)
                return times;
            again->expect_digest("Proxy-Authorization", "bob", "secret");
            EXPECT_EQ(again->values("Route"), routes);
            EXPECT_EQ(again->cseq(), request.cseq() + 1);
            request = *again;
        }
        return 20;
    }
};

TEST_F(NextHop, EverythingOutsideACallGoesThroughTheOutboundProxy) {
    ASSERT_TRUE(boot({.options = "--obdproxy 127.0.0.3:5070 --mwi 1 --reg-mode 2"}));
    proxy.respond(proxy.expect_request("REGISTER").expect_lines({"REGISTER sip:127.0.0.2 SIP/2.0", "Route: " + near}),
                  200);
    advance(3s);
    handset.send("MSG 555\nhello");
    handset.send("NTF 555 1");
    proxy.respond(proxy.expect_request("SUBSCRIBE"), 401, challenge(401));
    for (const std::string method : {"OPTIONS", "SUBSCRIBE", "MESSAGE", "NOTIFY"})
        EXPECT_EQ(proxy.expect_request(method).values("Route"), texts{near}) << method;

    // A request from elsewhere is answered through the outbound proxy as well if it is for an
    // account: the 200 for 201 arrives at proxy. 999 belongs to no account, so its 404 goes
    // straight back to the sender.
    peer.request("OPTIONS", "201");
    proxy.receive().value().expect_lines({"SIP/2.0 200 OK", "Route: " + near});
    peer.request("OPTIONS", "999").expect_response(404);
    peer.expect_nothing();
}

constexpr const char* no_outbound_proxy = "apst_alias->s_outbound_proxy is NULL";

TEST_F(NextHop, ACommandLineWithoutOutboundProxySaysSo) {
    EXPECT_FALSE(first_register().has("Route"));
    EXPECT_TRUE(log.contains(no_outbound_proxy));
}

// The account's own requests say it; those in a call and the responses, which find their account by number, do not.
TEST_F(NextHop, OnlyTheAccountsOwnRequestsSayThatItHasNoOutboundProxy) {
    start({.options = "--obddtmf 2"});
    auto call = outgoing_call();
    EXPECT_TRUE(log.contains(no_outbound_proxy));
    log.clear();
    handset.send("5");
    call.accept("INFO");
    peer.request("OPTIONS", "201").expect_response(200);
    handset.send("hu");
    call.accept("BYE");
    EXPECT_FALSE(log.contains(no_outbound_proxy));
}

TEST_F(NextHop, AnEmptyStoredOutboundProxyIsLeftOutSilently) {
    EXPECT_FALSE(
        first_register({.options = "--syscfg", .store = {"SIP_GROUP_NUM=1", stored_account(0, "201")}}).has("Route"));
    EXPECT_FALSE(log.contains(no_outbound_proxy));
}

TEST_F(NextHop, StaysTheSameWhenRouteHeadersAreLeftOut) {
    ASSERT_TRUE(boot({.options = "--obdproxy 127.0.0.3:5070 -r 1"}));
    EXPECT_FALSE(proxy.expect_request("REGISTER").has("Route"));
}

TEST_F(NextHop, ACallerListsTheNearestProxyFirstAlsoWithCredentials) {
    start();
    // The caller has to turn the recorded list round: "far, near" in the 200 becomes near, far in
    // its requests. A callee, as in the next test, uses the list as it stands.
    auto call = call_through(far + ", " + near);
    EXPECT_EQ(proxy.expect_request("ACK").values("Route"), (texts{near, far}));
    handset.send("hu");
    const auto bye = proxy.expect_request("BYE");
    bye.expect_head({"BYE sip:555@127.0.0.2:5060 SIP/2.0", "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK{}",
                     "Route: " + near, "Route: " + far, "From: " + call.remote, "To: " + call.local,
                     "Call-ID: " + call.call_id, "CSeq: 3 BYE", "Contact: <sip:201@127.0.0.1:5060>", "Max-Forwards: 30",
                     "User-Agent: KVR SIP", "Content-Length: 0"});
    // The BYE above has CSeq 3, so its five repeats run from 4 to 8, and the challenge to the last
    // one brings no further request.
    EXPECT_EQ(challenge_again_and_again(bye), 5);
    peer.expect_nothing();
}

TEST_F(NextHop, ACalleeKeepsTheRecordedOrderAlsoInAChallengedRefer) {
    start();
    incoming_call("201", {.headers = {"Record-Route: " + near + ", " + far}});
    handset.send(":transfer");
    proxy.respond(proxy.expect_request("INVITE"), 200);
    handset.send("777");
    handset.send("hu");
    const auto refer = proxy.expect_request("REFER");
    EXPECT_EQ(refer.values("Route"), (texts{near, far}));
    EXPECT_EQ(challenge_again_and_again(refer), 5);
}

TEST_F(NextHop, AStrictRouterGetsTheTargetAsTheLastRoute) {
    start();
    call_through(far + ", <sip:127.0.0.3:5070>");
    handset.send("hu");
    const auto bye = proxy.expect_request("BYE").expect_lines({"BYE sip:127.0.0.3:5070 SIP/2.0"});
    EXPECT_EQ(bye.values("Route"), (texts{far, "<sip:555@127.0.0.2:5060>"}));

    proxy.drain();
    proxy.show_repeats = true;
    // The retransmission must be the same byte for byte. Moving the addresses a second time would
    // put far into the Request-URI, and a repeat after a challenge has the same risk.
    EXPECT_EQ(request_after(500ms, "BYE", proxy).raw, bye.raw);
    EXPECT_EQ(challenge_again_and_again(bye), 5);
}

TEST_F(NextHop, ARequestUriTakesNoHeadersNorMethodFromTheContactOrRouteThatGaveIt) {
    start();
    // A URI in a Contact may carry a method and headers, which have no place in a Request-URI.
    // transport=udp belongs to the address and stays; method=INVITE and the Subject are dropped.
    auto ann =
        incoming_call("201", {.headers = {"Contact: <sip:ann@127.0.0.2;transport=udp;method=INVITE?Subject=hi>"}});
    handset.send("hu");
    ann.accept("BYE").expect_lines({"BYE sip:ann@127.0.0.2;transport=udp SIP/2.0"});

    auto call = dial();
    call.respond(200, {.headers = {"Record-Route: <sip:127.0.0.3:5070;method=INVITE?Priority=urgent>",
                                   "Contact: <sip:555@127.0.0.2?Subject=hi>"}});
    for (const std::string method : {"ACK", "BYE"}) {
        if (method == "BYE")
            handset.send("hu");
        const auto request = proxy.expect_request(method).expect_lines({method + " sip:127.0.0.3:5070 SIP/2.0"});
        EXPECT_EQ(request.values("Route"), texts{"<sip:555@127.0.0.2>"});
    }
}

TEST_F(NextHop, AReInviteThatMovesThePeerMovesTheRequestsThatFollow) {
    start();
    const changes moved = {.headers = {"Contact: <sip:555@127.0.0.3:5070>"}};
    auto ann = incoming_call("201");
    ann.reinvite(moved);
    ann.expect_response(200);
    ann.ack();
    handset.send("hu");
    proxy.expect_request("BYE").expect_lines({"BYE sip:555@127.0.0.3:5070 SIP/2.0"});

    auto cy = outgoing_call();
    handset.send(":hold");
    cy.expect_request("INVITE");
    // The new Contact takes effect with this 200: the INVITE that it answers still came to the old
    // address, but its ACK already goes to the new one.
    cy.respond(200, moved);
    proxy.expect_request("ACK").expect_lines({"ACK sip:555@127.0.0.3:5070 SIP/2.0"});
    handset.send(":hold");
    proxy.expect_request("INVITE").expect_lines({"INVITE sip:555@127.0.0.3:5070;transport=udp SIP/2.0"});
    peer.expect_nothing();
}

TEST_F(NextHop, PortThatDoesNotFitSixteenBitsCountsAsNone) {
    // A port cut to 16 bits would be 70000 - 65536 = 4464, so this peer listens there to show that
    // nothing comes. The REGISTER answered below reaches peer on the default port, 5060.
    sip_peer cut{"127.0.0.2:4464"}; // 70000 in 16 bits
    peer.respond(first_register({.options = "-s 127.0.0.2:70000"}), 200);
    advance(1s);
    auto call = incoming_call("201", {.headers = {"Contact: <sip:555@127.0.0.2:70000>"}});
    handset.send("hu");
    call.accept("BYE");
    cut.expect_nothing();
}

// Sent to a multicast group, a message would reach every host in it, and sent to 0.0.0.0 it would come back to the
// daemon; an IPv6 address is no name to look up.
TEST_F(NextHop, APeerThatThisHostCannotReachIsNeitherSentToNorLookedUp) {
    // These sockets listen where a message sent to the group, or a query for an address taken as a
    // name, would arrive. The hosts entry below leads group.test to the group, so a name is tried
    // as well.
    const udp_peer group{"239.1.2.3:5060"}, name_server{"127.0.0.53:53"};
    group.join_group();
    start({.hosts = "239.1.2.3 group.test\n"});
    for (const std::string host : {"239.1.2.3", "group.test", "0.0.0.0", "[2001:db8::1]", "[::1]:5070"}) {
        SCOPED_TRACE(host);
        peer.send(peer.build("OPTIONS", "201").set({"Via: SIP/2.0/UDP " + host + ";branch=z9hG4bK" + host}));
        incoming_call("201", {.headers = {"Contact: <sip:555@" + host + ">"}});
        handset.send("hu");
        drain();
        // A call redirected there cannot be placed, and ends at once.
        auto redirected = dial();
        drain();
        redirected.respond(302, {.headers = {"Contact: <sip:555@" + host + ">"}});
        handset.expect({"T_OB_DTMF 0", "display CALL END", "bz", "CDR O 555 \"\" 0 0", "SVRD0"});
        handset.send("hu");
        drain();
        // Nor is an answer that names it as the callee's address acknowledged there, first or again.
        auto answered = dial();
        // respond gives back the 200 that it has sent, and send puts it on the wire once more,
        // since a repeated 200 calls for its ACK again.
        peer.send(answered.respond(200, {.headers = {"Contact: <sip:555@" + host + ">"}}));
        handset.send("hu");
        drain();
    }
    advance(1s);
    EXPECT_THAT(group.receive_all(), testing::IsEmpty());
    EXPECT_THAT(name_server.receive_all(), testing::IsEmpty());
    EXPECT_FALSE(log.contains("from:127.0.0.1:5060"));
}

TEST_F(NextHop, WithIgnoreContactTheByeGoesToTheAccountsProxy) {
    start({.options = "--ignore_contact"});
    auto call = incoming_call("201", {.headers = {"Contact: <sip:ann@127.0.0.3:5070>"}});
    handset.send("hu");
    // The Request-URI is put together from two sources: the user ann from the Contact, the host
    // from the account's proxy.
    call.accept("BYE").expect_lines({"BYE sip:ann@127.0.0.2 SIP/2.0"});
}

TEST_F(NextHop, WithIgnoreContactACallersAckAndByeGoToTheProxyAndItsOtherRequestsToTheContact) {
    sip_peer moved{"127.0.0.9:5070"};
    const changes there = {.headers = {"Contact: <sip:far@127.0.0.9:5070>"}};
    start({.options = "--ignore_contact --obddtmf 2"});
    auto call = dial();
    call.respond(200, there);
    peer.expect_request("ACK").expect_lines({"ACK sip:far@127.0.0.2 SIP/2.0"});
    drain();
    handset.send("5");
    moved.respond(moved.expect_request("INFO").expect_lines({"INFO sip:far@127.0.0.9:5070 SIP/2.0"}), 200);
    for (int hold_or_resume = 0; hold_or_resume < 2; ++hold_or_resume) {
        handset.send(":hold");
        moved.respond(
            moved.expect_request("INVITE").expect_lines({"INVITE sip:far@127.0.0.9:5070;transport=udp SIP/2.0"}), 200,
            there);
        peer.expect_request("ACK").expect_lines({"ACK sip:far@127.0.0.2 SIP/2.0"});
    }
    handset.send("hu");
    peer.expect_request("BYE").expect_lines({"BYE sip:far@127.0.0.2 SIP/2.0"});
    moved.expect_nothing();
}

// Peer to peer, a Request-URI whose user part is an address, with dots or stars, names the host to send to.
TEST_F(NextHop, PeerToPeerTheUserPartMayNameTheHost) {
    osip_prepare();
    const auto destination = [](const std::string& head) {
        const sip_message message =
            osip_message_parse(head + "\r\nVia: SIP/2.0/UDP 127.0.0.9\r\nCall-ID: 1\r\n"
                                      "CSeq: 1 INVITE\r\nFrom: <sip:a@b>;tag=1\r\nTo: <sip:c@d>\r\n\r\n");
        const auto hop = sipmsg_get_destination(*message, {"192.0.2.99", 5999});
        return hop ? format("%s:%d", hop->host.c_str(), hop->port) : "none";
    };
    // The URI's port goes with the host found in the user part, so 192*0*2*44 and 5070 belong
    // together, and the stars stay as they are. 201 and the five-part 1.2.3.4.5 are no addresses,
    // so the URI's own host is taken. A Route comes before both.
    const std::tuple<p2p_mode, const char*, const char*> cases[] = {
        {P2P_REQUESTED, "INVITE sip:192.0.2.44@192.0.2.9 SIP/2.0", "192.0.2.44:5060"},
        {P2P_IN_USE, "INVITE sip:192*0*2*44@192.0.2.9:5070 SIP/2.0", "192*0*2*44:5070"},
        {P2P_IN_USE, "INVITE sip:201@192.0.2.9 SIP/2.0", "192.0.2.9:5060"},
        {P2P_IN_USE, "INVITE sip:1.2.3.4.5@192.0.2.9 SIP/2.0", "192.0.2.9:5060"},
        {P2P_OFF, "INVITE sip:192.0.2.44@192.0.2.9 SIP/2.0", "192.0.2.9:5060"},
        {P2P_IN_USE, "SIP/2.0 200 OK", "192.0.2.99:5999"},
        {P2P_IN_USE, "INVITE sip:192.0.2.44@192.0.2.9:5070 SIP/2.0\r\nRoute: <sip:192.0.2.5;lr>", "192.0.2.5:5060"},
    };
    for (const auto& [mode, head, expected] : cases) {
        gi_p2p = mode;
        EXPECT_EQ(destination(head), expected) << head;
    }
    // gi_p2p is global and outlives this test, so the last case's value must not stay behind.
    gi_p2p = P2P_OFF;
}

TEST_F(NextHop, TwoByesOfOneAccountEachGetTheirCredentials) {
    start({.lines = 2});
    peer_call calls[] = {outgoing_call("555", 1), outgoing_call("556", 2)};
    handset.send("hu");
    handset_of(2).send("hu");
    // Both BYEs are challenged before either repeat is looked at, so two requests of the same
    // account wait for credentials at once and must not take each other's place.
    for (peer_call& call : calls)
        call.accept("BYE", 401, challenge(401));
    for (peer_call& call : calls)
        call.accept("BYE").expect_digest("Authorization", "bob", "secret");
    peer.expect_nothing();
}

} // namespace
} // namespace tipring::test
