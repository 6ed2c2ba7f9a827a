#include "relay/servers.h"
#include "rig/files.h"
#include "rig/log_capture.h"
#include "runtime/md5.h"
#include "scripted_relay.h"

#include <cstring>
#include <gmock/gmock.h>
#include <sys/resource.h>

namespace tipring::test {
namespace {

using testing::ElementsAre;
using script = std::vector<std::string>;

const std::string granted = scripted_relay::granted;
const std::string keepalive = "c5000001000000000000";
const std::string keepalive_answer = "c5010001000000000000";
const sockaddr_in anywhere = endpoint("0.0.0.0:0");
const sockaddr_in far_end = endpoint("127.0.0.9:5060");

struct Relay : testing::Test {
    Relay() { use_virtual_time(); }

    void open(script answers, relay_type type = relay_type::datagram) {
        server.emplace(std::move(answers));
        handle = relay_socket(type);
        ASSERT_TRUE(relay_setopt(*handle, options));
    }

    /// Binds, and takes the first keep-alive off both paths.
    void bind_to(script answers = {"0500", granted}) {
        open(std::move(answers));
        ASSERT_TRUE(relay_bind(*handle, anywhere));
        expect_keepalives();
    }

    void expect_keepalives() {
        EXPECT_EQ(server->read_control(), keepalive);
        EXPECT_EQ(server->read_udp(), keepalive);
    }

    std::string sent_as(std::string_view payload) {
        EXPECT_TRUE(relay_sendto(*handle, as_bytes(payload), far_end));
        return server->read_udp();
    }

    /// "payload from address", or "error number".
    std::string receive() {
        const auto datagram = relay_recvfrom(*handle, gs_buffer);
        return datagram ? std::string{as_text(datagram->payload)} + " from " + to_text(datagram->source)
                        : failure(error());
    }

    std::string received_as(const std::string& digits) {
        server->write_udp(digits);
        return receive();
    }

    int keepalives_until_lost() {
        int count = 0;
        while (count < 20 && relay_keepalive(*handle))
            ++count;
        return count;
    }

    static std::string failure(int number) { return format("error %d", number); }
    int error() const { return relay_get_last_error(*handle); }
    std::string public_address() { return to_text(relay_getsockname(*handle).value()); }
    std::string client_port() const { return format("%04x", port_of(server->client)); }

    log_capture log;
    relay_options options{.server = endpoint("127.0.0.1:1080"), .user = "ann", .password = "secret"};
    std::optional<scripted_relay> server;
    std::unique_ptr<relay> handle;
};

TEST_F(Relay, BindsWithoutLoginAndNamesItsRealPort) {
    bind_to();
    EXPECT_THAT(server->requests, ElementsAre("050102", hex("05 03 00 01 00000000" + client_port())));
    EXPECT_GE(port_of(server->client), 1024);
    EXPECT_EQ(public_address(), format("127.0.0.1:%d", port_of(server->client)));
    EXPECT_EQ(sent_as("hi"), hex("00000001 7f000009 13c4 6869"));
    EXPECT_EQ(receive(), failure(EAGAIN));
}

TEST_F(Relay, LogsInWithUserAndPasswordAndThenMasksNothing) {
    options.encrypt = true;
    bind_to({"0502", "0100", granted});
    EXPECT_EQ(server->requests.at(0), "0502c502");
    EXPECT_EQ(server->requests.at(1), hex("01 03 616e6e 06 736563726574"));
    EXPECT_EQ(sent_as("hi"), hex("00000001 7f000009 13c4 6869"));
    EXPECT_FALSE(log.contains("secret"));
}

TEST_F(Relay, DigestLoginMasksPayloadsWithItsNonce) {
    for (int round = 0; round < 256; ++round) { // every low byte that the clock can give
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        step_wall_clock(1s - std::chrono::nanoseconds{now.tv_nsec});
        bind_to({"05c5", "0100", granted});
        const std::string login = server->requests.at(1), nonce = login.substr(10, 8);
        ASSERT_EQ(login, "0103616e6e" + nonce + to_hex(MD5(from_hex("616e6e" + nonce + "736563726574"))));
        const int key = from_hex(nonce).back();
        ASSERT_NE(key, 0);
        const std::string masked = hex("00000001 7f000009 13c4") + format("%02x%02x", 'h' ^ key, 'i' ^ key);
        ASSERT_EQ(sent_as("hi"), masked);
        ASSERT_EQ(received_as(masked), "hi from 127.0.0.9:5060");
    }
}

TEST_F(Relay, ExtensionsBringAPublicPortAndAChannelId) {
    options.udp_ext1 = options.bind_ext1 = true;
    bind_to({"0500", granted + "9c40 a1b2c3d4"});
    EXPECT_EQ(server->requests.at(1), hex("05 04 00 01 00000000 0000"));
    EXPECT_EQ(public_address(), "127.0.0.1:40000");
    EXPECT_EQ(sent_as("hi"), hex("a1b2c3d4 7f000009 13c4 6869"));
    EXPECT_EQ(received_as("00000001 7f000009 13c4 6869"), "hi from 127.0.0.9:5060");
}

TEST_F(Relay, FailedBindSaysWhyAndLeavesTheHandleUnbound) {
    options.udp_ext1 = options.bind_ext1 = true;
    enum { reply_whole, reply_lost };
    const std::tuple<script, int, bool> cases[] = {
        {{}, ETIMEDOUT, reply_whole},
        {{"05ff"}, EACCES, reply_whole},
        {{"0502", "0101"}, EACCES, reply_whole},
        {{"05c5", "0101"}, EACCES, reply_whole},
        {{"0502", scripted_relay::hang_up}, EPIPE, reply_whole},
        {{"0500", "05 07 00 01 00000000 0000"}, 7, reply_whole},
        {{"0500", "05 00 00 01"}, ETIMEDOUT, reply_lost},
        {{"0500", scripted_relay::hang_up}, EPIPE, reply_lost},
        {{"0500", granted + "9c"}, ETIMEDOUT, reply_whole},
        {{"0500", granted + "9c40 a1b2c3"}, ETIMEDOUT, reply_whole},
    };
    for (const auto& [answers, expected, reply] : cases) {
        SCOPED_TRACE(testing::PrintToString(answers));
        log.clear();
        open(answers);
        const instant start = monotonic_now();
        EXPECT_FALSE(relay_bind(*handle, anywhere));
        EXPECT_EQ(error(), expected);
        EXPECT_EQ(std::chrono::round<seconds>(monotonic_now() - start), expected == ETIMEDOUT ? 20s : 0s);
        // Only the reply to the command tells, when it fails, why it did.
        EXPECT_EQ(log.contains(format("recvn error: %s", std::strerror(expected))), reply == reply_lost);
        EXPECT_FALSE(relay_getsockname(*handle));
        EXPECT_EQ(error(), EINVAL);
        EXPECT_EQ(receive(), failure(ENOTTY));
    }
}

TEST_F(Relay, SendsNoLoginThatIsMissingOrTooLong) {
    const std::string too_long(256, 'x');
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {{}, "secret"}, {"ann", {}}, {too_long, "secret"}, {"ann", too_long}};
    for (const char* method : {"0502", "05c5"}) {
        for (const auto& credentials : cases) {
            std::tie(options.user, options.password) = credentials;
            open({method});
            EXPECT_FALSE(relay_bind(*handle, anywhere));
            EXPECT_EQ(error(), EACCES);
            EXPECT_EQ(server->requests.size(), 1u);
        }
    }
}

TEST_F(Relay, SortsTheRelaysDatagrams) {
    bind_to();
    const std::pair<std::string, std::string> cases[] = {
        {"00000001 7f000009 13c4", " from 127.0.0.9:5060"}, {"00000001 7f000009 13", failure(EDOM)},
        {"00000101 7f000009 13c4 68", failure(EDOM)},       {"00000003 7f000009 13c4 68", failure(EDOM)},
        {"01040001 7f000009 13c4 68", failure(EDOM)},       {"00040001 7f000009 13c4 68", failure(4)},
        {"c5020001 00000000 0000", failure(EAGAIN)},        {keepalive_answer, failure(EAGAIN)},
    };
    for (const auto& [datagram, expected] : cases)
        EXPECT_EQ(received_as(datagram), expected) << datagram;
    EXPECT_EQ(server->read_udp(), "");
    EXPECT_EQ(received_as(keepalive), failure(EAGAIN));
    EXPECT_EQ(server->read_udp(), keepalive_answer);
}

TEST_F(Relay, StrangersCanNeitherSendNorKeepTheTunnelAlive) {
    bind_to();
    for (const char* where : {"127.0.0.2:701", "127.0.0.3:700"}) {
        const unique_fd stranger = bound_socket(SOCK_DGRAM, where);
        for (const std::string& datagram : {hex("00000001 7f000009 13c4 6869"), keepalive, keepalive_answer}) {
            ASSERT_GT(send_datagram(stranger.get(), from_hex(datagram), server->client), 0);
            EXPECT_EQ(receive(), failure(EAGAIN));
        }
    }
    EXPECT_EQ(server->read_udp(), "");
    EXPECT_EQ(keepalives_until_lost(), 5);
}

TEST_F(Relay, AnAnswerOnEitherPathForgivesTheMisses) {
    bind_to();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(relay_keepalive(*handle));
        expect_keepalives();
    }
    received_as(keepalive_answer);
    EXPECT_EQ(keepalives_until_lost(), 6);
    server->write_control("00112233445566778899" + keepalive_answer);
    EXPECT_EQ(keepalives_until_lost(), 6);
}

TEST_F(Relay, AnswersKeepAlivesOnTheControlConnectionUntilItCloses) {
    bind_to();
    server->write_control(keepalive);
    EXPECT_TRUE(relay_keepalive(*handle));
    EXPECT_EQ(server->read_control(), keepalive_answer + keepalive);
    server->control = {};
    EXPECT_FALSE(relay_keepalive(*handle));
    EXPECT_EQ(error(), EPIPE);
}

TEST_F(Relay, ControlPacketsThatTheStreamCutsAreTakenWhole) {
    bind_to();
    const std::string knock = "c5000001 7f000002 02bc", answer = hex("c5010001 7f000002 02bc");
    const std::pair<std::string, std::string> pieces[] = {
        {"c5", ""}, {"000001 7f0000", ""}, {"02 02bc c50100", answer}, {"01 00000000 0000", ""}, {knock, answer},
    };
    for (const auto& [piece, answered] : pieces) {
        server->write_control(piece);
        ASSERT_TRUE(relay_keepalive(*handle));
        EXPECT_EQ(server->read_control(), answered + keepalive) << piece;
    }
    EXPECT_EQ(keepalives_until_lost(), 4); // the answer in pieces forgave the misses before it
}

TEST_F(Relay, StreamConnectsAndCarriesMaskedBytes) {
    open({"05c5", "0100", granted}, relay_type::stream);
    ASSERT_TRUE(relay_connect(*handle, far_end));
    EXPECT_EQ(server->requests.at(2), hex("05 01 00 01 7f000009 13c4"));
    EXPECT_EQ(public_address(), "127.0.0.2:700");

    const std::string text(2500, 'x');
    const std::string masked = to_hex(byte_buffer(text.size(), 'x' ^ from_hex(server->requests.at(1)).at(8)));
    EXPECT_EQ(relay_send(*handle, as_bytes(text)), text.size());
    EXPECT_EQ(server->read_control(), masked);
    server->write_control(masked);
    EXPECT_EQ(as_text(relay_recv(*handle, gs_buffer).value()), text);
    EXPECT_TRUE(relay_keepalive(*handle));
    EXPECT_EQ(server->read_control(), keepalive);
    server->control = {};
    EXPECT_TRUE(relay_recv(*handle, gs_buffer).value().empty());
}

TEST_F(Relay, RefusesWhatDoesNotFitTheHandle) {
    const auto why = [&](const auto& result) { return result ? 0 : error(); };
    open({"0500", granted}, relay_type::stream);
    EXPECT_EQ(why(relay_listen(*handle)), EINVAL);
    EXPECT_EQ(why(relay_send(*handle, as_bytes("hi"))), ENOTTY);
    EXPECT_EQ(why(relay_bind(*handle, far_end)), EINVAL);
    ASSERT_TRUE(relay_bind(*handle, endpoint("127.0.0.1:5060")));
    EXPECT_EQ(server->requests.at(1), hex("05 02 00 01 7f000001 13c4"));
    EXPECT_EQ(why(relay_sendto(*handle, as_bytes("hi"), far_end)), ENOTTY);
    ASSERT_TRUE(relay_listen(*handle));
    EXPECT_EQ(why(relay_recv(*handle, gs_buffer)), ENOTTY);

    bind_to();
    EXPECT_EQ(why(relay_connect(*handle, far_end)), EINVAL);
    EXPECT_EQ(why(relay_send(*handle, as_bytes("hi"))), ENOTTY);
    EXPECT_EQ(why(relay_sendto(*handle, byte_buffer(65500), far_end)), EMSGSIZE);
}

TEST_F(Relay, WalkGoesOnToTheFirstServerThatBinds) {
    mount_file("/etc/hosts", "127.0.0.5 relay.test\n");
    mount_file("/etc/nsswitch.conf", "hosts: files\n");
    scripted_relay silent{{}, "127.0.0.3:1080"}, refusing{{"05ff"}, "127.0.0.4:1081"};
    scripted_relay good{{"0502", "0100", granted + "9c40 a1b2c3d4"}, "127.0.0.5:1080"}, spare{{}, "127.0.0.6:1080"};
    handle = relay_walk_servers({"unknown.test,127.0.0.3,127.0.0.7,127.0.0.4:1081,relay.test,127.0.0.6", 1080, "ann",
                                 "secret", true, true, true})
                 .handle;
    ASSERT_TRUE(handle);
    EXPECT_EQ(public_address(), "127.0.0.5:40000");
    EXPECT_THAT(good.requests, ElementsAre("0502c502", "0103616e6e06736563726574", "05040001000000000000"));
    EXPECT_THAT((std::array{silent.connections, refusing.connections, good.connections, spare.connections}),
                ElementsAre(1, 5, 1, 0));
    EXPECT_TRUE(log.contains("cannot relove relay server name"));
    EXPECT_TRUE(log.contains("socket error Connection refused"));
}

TEST_F(Relay, WalkTakesNoPortThatSixteenBitsCannotHold) {
    scripted_relay good{{"0500", granted}};
    for (const int port : {1080 + 65536, 1080 - 65536})
        EXPECT_FALSE(relay_walk_servers({.servers = "127.0.0.1", .port = port}).handle) << port;
    EXPECT_EQ(good.connections, 0);
    EXPECT_TRUE(relay_walk_servers({.servers = "127.0.0.1", .port = 1080}).handle);
}

TEST_F(Relay, WalkTellsBadServersFromAWantOfSockets) {
    const relay_config config{.servers = "127.0.0.1:1080"};
    const relay_walk_result refused = relay_walk_servers(config);
    EXPECT_FALSE(refused.handle || refused.no_socket);

    rlimit usual{};
    getrlimit(RLIMIT_NOFILE, &usual);
    const rlimit none{0, usual.rlim_max};
    setrlimit(RLIMIT_NOFILE, &none);
    const relay_walk_result starved = relay_walk_servers(config);
    setrlimit(RLIMIT_NOFILE, &usual);
    EXPECT_TRUE(starved.no_socket);
    EXPECT_TRUE(log.contains("cannot create relay socket"));
}

} // namespace
} // namespace tipring::test
