// SIP through a relay server.
#include "flows/flow.h"
#include "relay/scripted_relay.h"
#include "runtime/udp_peer.h"

namespace tipring::test {
namespace {

const std::string relay_account = " --relay-user ann --relay-passwd sesame --relay-server 127.0.0.1:1080";

/// The scripted relay, which here also passes datagrams on between the daemon and the peer.
struct Relayed : Flow {
    Relayed() { peer.daemon = to_text(outside.address); }

    void start_relayed(texts script, const std::string& options = "") {
        relay.emplace(std::move(script));
        start({.options = relay_account + " " + options});
    }

    /// Method 0xC5 masks payloads with the last byte of the login's nonce.
    std::string masked(byte_buffer payload) const {
        const bool has_key = contains(relay->requests.at(0), "c5");
        for (std::uint8_t& byte : payload)
            byte ^= has_key ? from_hex(relay->requests.at(1)).at(8) : 0;
        return std::string{as_text(payload)};
    }

    static std::string header(const sockaddr_in& far_end) {
        return format("00000001%08x%04x", ntohl(far_end.sin_addr.s_addr), tipring::port_of(far_end));
    }

    void forward() {
        for (std::string packet; relay && !(packet = relay->read_udp()).empty();)
            if (packet.starts_with(header(endpoint(peer.address))))
                outside.send(masked(from_hex(packet.substr(20))), endpoint(peer.address));
            else if (packet.starts_with("c500") && answers_keep_alives)
                relay->write_udp("c5010001000000000000");
        while (const auto datagram = outside.receive())
            relay->write_udp(header(datagram->sender) +
                             to_hex(as_bytes(masked({datagram->data.begin(), datagram->data.end()}))));
    }

    std::optional<scripted_relay> relay;
    udp_peer outside{"127.0.0.1:7000"};
    bool answers_keep_alives = true;
    pump forwarding{[this] { forward(); }};
};

TEST_F(Relayed, RegistersAndCallsUnderTheRelaysAddress) {
    start_relayed({"05c5", "0100", scripted_relay::granted + format("%04x", 7000)},
                  "--relay-encrypt --relay-bind-ext1");
    expect_state(LS_IDLE);
    auto call = dial();
    EXPECT_EQ(call.first.source, "127.0.0.1:7000");
    call.first.expect_lines({"Via: SIP/2.0/UDP 127.0.0.1:7000;{}", "Contact: {}<sip:201@127.0.0.1:7000>"});
    call.answer();
    advance(600s);
    expect_state(LS_CONNECTED);
    call.bye();
    call.expect_response(200);
    EXPECT_FALSE(log.contains("sesame"));
    EXPECT_FALSE(log.contains("recv error"));
}

TEST_F(Relayed, OnlyWhatComesInIsDeciphered) {
    peer.encipher = [](std::string text) {
        std::swap(text[0], text[1]);
        return text;
    };
    start_relayed({"0500", scripted_relay::granted}, "--et263-crypt --et263-crypt-type 4 --et263-crypt-dep 2");
    outgoing_call();
}

TEST_F(Relayed, TrunkCheckGoesByTheSenderThatTheRelayNames) {
    start_relayed({"0500", scripted_relay::granted}, "--trunk-gw 127.0.0.2:5060");
    const byte_buffer posing = from_hex(header(endpoint(peer.address)));
    outside.send(std::string{as_text(posing)} + peer.build("INVITE", "201").text(),
                 make_sockaddr_in(endpoint("127.0.0.1").sin_addr, tipring::port_of(relay->client)));
    expect_nothing();
    peer.invite("201").expect_response(180);
}

TEST_F(Relayed, SeventhUnansweredKeepAliveEndsTheProcess) {
    start_relayed({"0500", scripted_relay::granted});
    advance(30s);
    answers_keep_alives = false;
    advance(208s);
    EXPECT_EXIT(advance(2s), testing::ExitedWithCode(255), "the relay server is lost");
}

TEST_F(Relayed, ClosedControlConnectionEndsTheProcess) {
    start_relayed({"0500", scripted_relay::granted});
    relay->control = {};
    advance(28s);
    EXPECT_EXIT(advance(2s), testing::ExitedWithCode(255), "the relay server is lost");
}

} // namespace
} // namespace tipring::test
