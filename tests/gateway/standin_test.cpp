// The stand-ins, as classes and as programs, against the real client.
#include "gateway/mgcli.h"
#include "hex.h"
#include "rig/log_capture.h"
#include "rig/process.h"
#include "rig/virtual_time.h"
#include "standin/handset.h"
#include "standin/listener.h"
#include "standin/media_gateway.h"

#include <csignal>
#include <gmock/gmock.h>

namespace tipring::test {
namespace {

using namespace std::string_view_literals;
using standin::open_listener;
using testing::ElementsAre;

bool exists(const char* path) { return access(path, F_OK) == 0; }
bool is_free(int port) { return bool{open_listener(make_sockaddr_in({htonl(INADDR_LOOPBACK)}, port), SOCK_DGRAM)}; }

class StandinGateway : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        use_virtual_time();
        ASSERT_TRUE(gateway.start());
        client = create_mgcli(GetParam());
        ASSERT_TRUE(client);
        ASSERT_EQ(client->create_session(), 0);
    }

    log_capture log;
    std::vector<std::string> lines;
    standin::media_gateway gateway{{.address = GetParam(),
                                    .codecs = {"alaw", "speex"},
                                    .report = [this](const std::string& line) { lines.push_back(line); }}};
    pump serving{[this] { gateway.step(); }};
    std::unique_ptr<mgcli> client;
};

INSTANTIATE_TEST_SUITE_P(UnixAndTcp, StandinGateway, testing::Values("/tmp/mg0", "tcp:127.0.0.1:7000"));

TEST_P(StandinGateway, FollowsACallAndHoldsItsPortsUntilTheSessionEnds) {
    EXPECT_EQ(client->getinfo().devices.at(0).formats.at(1).name, "speex");
    const unique_fd taken = open_listener(*parse_sockaddr_in("127.0.0.1:16385"), SOCK_DGRAM);
    const media_fmt alaw{.name = "alaw", .payload_type = 8, .frames_per_packet = 20, .frame_ms = 1};
    client->set_session_attr(0, "crypt", "N2C");
    client->open_channel(0, {.id = 1});
    client->set_channel_info(0, 1, {.id = 1, .remote_rtp = parse_sockaddr_in("127.0.0.2:4000"), .format = alaw});
    client->set_channel_info(0, 1, {.id = 1, .mode = mg_mode_telephone_event, .format = media_fmt{"rfc2833", 96}});
    client->set_channel_enable(0, 1, channel_enable::on);
    client->send_event({mg_event_dtmf, 0, 1, byte_buffer{96, '#'}});
    EXPECT_FALSE(client->set_channel_enable(0, 2, channel_enable::on));

    EXPECT_EQ(to_text(client->get_channel_info(0, 1)->local_rtp.value()), "127.0.0.1:16386");
    EXPECT_FALSE(is_free(16386) || is_free(16387));
    const standin::gateway_channel& channel = gateway.sessions().at(0)->channels.at(0);
    EXPECT_EQ(std::tie(channel.info.format, channel.enable, channel.telephone_event, channel.keys),
              std::tuple(alaw, channel_enable::on, 96, "#"));

    client->open_channel(0, {.id = 2});
    client->close_channel(0, 2);
    client->close_session(0);
    gateway.step();
    EXPECT_TRUE(gateway.sessions().empty());
    EXPECT_TRUE(is_free(16386) && is_free(16387));
    EXPECT_THAT(lines, ElementsAre("session 1: crypt = \"N2C\"", "session 1: channel 1 opened on 127.0.0.1:16386",
                                   "session 1: channel 1 alaw/8 to 127.0.0.2:4000, 20 ms",
                                   "session 1: channel 1 telephone-event/96", "session 1: channel 1 on",
                                   "session 1: channel 1 key # as telephone-event/96",
                                   "session 1: refused set_channel_enable: no such channel",
                                   "session 1: channel 2 opened on 127.0.0.1:16388", "session 1: channel 2 closed",
                                   "session 1: ended"));
}

TEST_P(StandinGateway, RefusesFallsSilentAndRestarts) {
    gateway.refused = {MG_OPEN_CHANNEL, MG_GET_INFO};
    EXPECT_FALSE(client->open_channel(0, {.id = 1}));
    EXPECT_FALSE(create_mgcli(GetParam()));
    gateway.refused.clear();
    EXPECT_TRUE(client->open_channel(0, {.id = 1}));

    gateway.silent = true;
    EXPECT_FALSE(client->set_channel_enable(0, 1, channel_enable::on));
    gateway.silent = false;
    gateway.step();
    EXPECT_TRUE(gateway.sessions().empty());
    EXPECT_EQ(gateway.connection_count(), 1);

    EXPECT_TRUE(client->open_channel(client->create_session().value(), {.id = 1}));
    gateway.stop();
    EXPECT_EQ(lines.back(), "session 2: ended");
    EXPECT_FALSE(create_mgcli(GetParam()));
    ASSERT_TRUE(gateway.start());
    EXPECT_FALSE(client->set_channel_enable(1, 1, channel_enable::on));
    EXPECT_TRUE(create_mgcli(GetParam()));
}

TEST_P(StandinGateway, RefusesWhatTheDaemonNeverSends) {
    ASSERT_TRUE(client->open_channel(0, {.id = 1}));
    const unique_fd raw = mgcli_connect(GetParam());
    const auto granted = [&](const std::string& request) {
        const instant deadline = monotonic_now() + 1s;
        const auto reply = mgcli_send_packet(raw.get(), from_hex(request), deadline)
                               ? mgcli_recv_packet(raw.get(), 256, deadline)
                               : std::nullopt;
        return reply && !reply->empty() && (*reply)[0] == from_hex(request)[0] + 1;
    };
    const std::string channel = "01000000 01000000 03" + zeros(24);
    const std::string rfc2833 = name_field("rfc2833") + "65" + zeros(18);
    const std::string ulaw = name_field("ulaw") + "00" + zeros(18);
    ASSERT_TRUE(granted("03" + channel));
    const std::string refused[] = {
        "01 00",
        "03 01000000 02000000 03" + zeros(24),
        "03 02000000 01000000 00" + zeros(24),
        "03 02000000 01000000 03" + zeros(25),
        "05 01000000" + channel + rfc2833,
        "05 01000000 01000000 01000000 00" + zeros(24) + ulaw,
        "05 01000000" + channel + ulaw + "00",
        "07 01000000 01 00",
        "09 010000",
        "0d 06 01000000 0200 6535 00",
        "0f 05 6372797074 01",
    };
    for (const std::string& request : refused)
        EXPECT_FALSE(granted(request)) << request;
    const std::string accepted[] = {"05 01000000 01000000 01000000 00" + zeros(24) + rfc2833,
                                    "05 01000000" + channel + ulaw,
                                    "07 01000000 01",
                                    "0d 06 01000000 0200 6535",
                                    "0f 05 6372797074 00",
                                    "09 01000000"};
    for (const std::string& request : accepted)
        EXPECT_TRUE(granted(request)) << request;
}

TEST(StandinSocket, ReplacesOnlyASocketFileThatNobodyServes) {
    write_file("/tmp/.ippui1", "precious");
    EXPECT_FALSE(standin::handset{1}.start());
    EXPECT_EQ(read_file("/tmp/.ippui1"), "precious");

    unique_fd other = open_listener(make_sockaddr_un("/tmp/mg0"), SOCK_STREAM);
    EXPECT_FALSE(standin::media_gateway{}.start());
    EXPECT_TRUE(exists("/tmp/mg0"));
    other = {};
    EXPECT_TRUE(standin::media_gateway{}.start());
}

std::string next_datagram(const unique_fd& socket) {
    wait_for(socket.get(), POLLIN, monotonic_now() + patience);
    char text[100];
    return {text, static_cast<std::size_t>(std::max<ssize_t>(0, recv(socket.get(), text, sizeof text, 0)))};
}

TEST(StandinHandset, OverUdpAnswersWhereTheTextsComeFrom) {
    standin::handset phone{"127.0.0.1:7100", ""};
    ASSERT_TRUE(phone.start());
    EXPECT_FALSE(phone.send("hd"));
    const unique_fd line = open_socket(AF_INET, SOCK_DGRAM);
    for (const std::string_view text : {"RSIP"sv, "idle\0"sv, "dial\0"sv})
        send_datagram(line.get(), as_bytes(text), *parse_sockaddr_in("127.0.0.1:7100"));
    ASSERT_TRUE(phone.send("hd"));
    EXPECT_EQ(next_datagram(line), "hd");
    EXPECT_EQ(phone.receive(), "RSIP");
    EXPECT_EQ(phone.receive(), "idle");
    EXPECT_EQ(phone.receive_datagram(), "dial\0"sv);
    EXPECT_FALSE(phone.receive());
}

TEST(StandinPrograms, GatewayServesItsLineAndRemovesItsSocketOnASignal) {
    const log_capture log;
    process gateway{{build_path("tipring-mg"), "--codecs", "gsm,ulaw", "--media-host", "127.0.0.3", "1"}};
    std::unique_ptr<mgcli> client;
    ASSERT_TRUE(wait_until([&] { return bool{client = create_mgcli("/tmp/mg1")}; }));
    EXPECT_EQ(client->getinfo().devices.at(0).formats.at(0).name, "gsm");
    EXPECT_TRUE(client->open_channel(client->create_session().value(), {.id = 1}));
    EXPECT_TRUE(gateway.wait_for_output("session 1: channel 1 opened on 127.0.0.3:16384\n"));
    kill(gateway.id(), SIGTERM);
    EXPECT_EQ(gateway.wait_for_exit(), 0);
    EXPECT_FALSE(exists("/tmp/mg1"));
}

TEST(StandinPrograms, HandsetFollowsItsScript) {
    const unique_fd line = open_listener(make_sockaddr_un("/tmp/.ippui_cli1"), SOCK_DGRAM);
    process phone{{build_path("tipring-ui"), "1"}};
    phone.write_input("hd\n/wait dial\nPNUM 555\n/wait rg\nhu");
    phone.close_input();
    EXPECT_EQ(next_datagram(line), "hd");
    for (const std::string_view text : {"ss\0"sv, "dial\0"sv})
        send_datagram(line.get(), as_bytes(text), make_sockaddr_un("/tmp/.ippui1"));
    EXPECT_EQ(next_datagram(line), "PNUM 555\n");
    ASSERT_TRUE(phone.wait_for_output("> PNUM"));
    send_datagram(line.get(), as_bytes("rg1\0"sv), make_sockaddr_un("/tmp/.ippui1"));
    EXPECT_EQ(next_datagram(line), "hu");
    EXPECT_EQ(phone.wait_for_exit(), 0);
    EXPECT_EQ(phone.output(), "> hd\n< ss\n< dial\n> PNUM 555\n< rg1\n> hu\n");
}

TEST(StandinPrograms, HandsetFailsUnlessItsScriptRunsToTheEnd) {
    for (const char* script : {"/wait dial\n", "hd\n", "/sleep long\n"}) {
        process phone{{build_path("tipring-ui"), "--timeout", "0.01"}};
        phone.write_input(script);
        EXPECT_EQ(phone.wait_for_exit(), 1) << script;
        EXPECT_FALSE(exists("/tmp/.ippui0"));
    }
    process phone{{build_path("tipring-ui")}};
    ASSERT_TRUE(wait_until([] { return exists("/tmp/.ippui0"); }));
    kill(phone.id(), SIGINT);
    EXPECT_EQ(phone.wait_for_exit(), 1);
    EXPECT_FALSE(exists("/tmp/.ippui0"));
}

} // namespace
} // namespace tipring::test
