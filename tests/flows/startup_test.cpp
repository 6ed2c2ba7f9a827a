// Start-up that fails or has to wait, and servers that go by a name.
#include "flows/flow.h"
#include "rig/process.h"
#include "runtime/dns_messages.h"
#include "runtime/udp_peer.h"

#include <sys/mount.h>

namespace tipring::test {
namespace {

struct failed_start {
    const char* name;
    setup given;
    texts logged;
};

const failed_start failed_starts[] = {
    {"NoServer", {.account = "-u 201"}, {"server not set!", "app init error!"}},
    {"NoNumber", {.account = "-s 127.0.0.2"}, {"no dial digits!", "app init error!"}},
    {"NoGateway", {.options = "--no-ui"}, {"no mg error!", "app init error!"}},
    {"NoGroupCount", {.options = "--syscfg", .store = {"SIP_GROUP_NUM="}}, {"group num not set!", "app init error!"}},
    {"NoAccount", {.options = "--syscfg", .store = {"SIP_GROUP_NUM=1"}}, {"no proxy or server set", "set addr error!"}},
    {"LocalPortTooLarge", {.options = "--lport 65536"}, {"local port 65536 is out of range"}},
    {"LocalPortZero",
     {.options = "--syscfg", .store = {"SIP_GROUP_NUM=1", stored_account(0, "201"), "SIP_LOCAL_PORT=0"}},
     {"local port 0 is out of range"}},
    {"FastKey", {.options = "--fast-crypt", .store = {"FAST_CRYPT_KEY=secret"}}, {"FAST_CRYPT_KEY is malformed"}},
    {"AvsTable", {.options = "--avs-crypt", .store = {"AVS_CRYPT_TABLE="}}, {"AVS_CRYPT_TABLE is malformed"}},
    {"N2cTable",
     {.options = "--n2c-crypt", .store = {"N2C_CRYPT_TABLE=" + std::string(512, '0')}},
     {"N2C_CRYPT_TABLE is malformed"}},
};

struct FailedStart : Flow, testing::WithParamInterface<failed_start> {};

TEST_P(FailedStart, SaysWhyAndSendsNothing) {
    EXPECT_FALSE(boot(GetParam().given));
    for (const std::string& text : GetParam().logged)
        EXPECT_TRUE(log.contains(text)) << text;
    EXPECT_FALSE(log.contains("secret"));
    expect_nothing();
}

INSTANTIATE_TEST_SUITE_P(, FailedStart, testing::ValuesIn(failed_starts),
                         [](const auto& each) { return each.param.name; });

using StartUp = Flow;

TEST_F(StartUp, FailsWhenThePortIsTaken) {
    const udp_peer squatter{"127.0.0.1:5060"};
    EXPECT_FALSE(boot());
    EXPECT_TRUE(log.contains("socket bind error:Address already in use"));
}

TEST_F(StartUp, LogsASummaryWithoutThePassword) {
    start({.options = "--domain home.test"});
    for (const char* text : {"Server =127.0.0.2\n", "Domain =home.test\n", "Proxy Server = \n", "Dial Digits =201\n",
                             "Client =127.0.0.1:5060\n", "User Name = bob\n", "Display = Bob\n"})
        EXPECT_TRUE(log.contains(text)) << text;
    EXPECT_FALSE(log.contains("secret"));
}

struct HostNames : Flow {
    void answer_queries() {
        while (const auto query = name_server.receive()) {
            ++queries;
            for (const auto& [name, address] : zone)
                if (contains(query->data, dns_name(name)) && monotonic_now() >= answers_from)
                    name_server.send(dns_answer(query->data, {.answers = {a_record(name, address)}}), query->sender);
        }
    }

    udp_peer name_server{"127.0.0.53:53"};
    std::map<std::string, std::string> zone{{"sip.test", "127.0.0.2"}, {"far.test", "127.0.0.3"}};
    instant answers_from;
    int queries = 0;
    pump serving{[this] { answer_queries(); }};
};

TEST_F(HostNames, ServerInTheHostsFileNeedsNoNameServer) {
    ASSERT_TRUE(boot({.options = "-s pbx.test", .hosts = "127.0.0.2 pbx.test\n"}));
    peer.expect_request("REGISTER").expect_lines({"REGISTER sip:pbx.test{}"});
    EXPECT_EQ(queries, 0);
}

TEST_F(HostNames, StartUpAsksEveryTwelveSecondsUntilTheServerResolves) {
    const instant began = monotonic_now();
    answers_from = began + 20s;
    ASSERT_TRUE(boot({.options = "-s sip.test"}));
    EXPECT_EQ(std::chrono::round<seconds>(peer.expect_request("REGISTER").arrival - began).count(), 24);
    EXPECT_EQ(queries, 3);
    EXPECT_TRUE(log.contains("get server domain sip.test error!"));
    EXPECT_TRUE(log.contains("set addr error!"));
}

TEST_F(HostNames, ServerBehindAnOutboundProxyIsNotLookedUp) {
    ASSERT_TRUE(boot({.options = "-s unknown.test --obdproxy 127.0.0.2:5060"}));
    peer.expect_request("REGISTER");
    EXPECT_EQ(queries, 0);
}

TEST_F(HostNames, MessageWaitsForItsHostWhileOthersGoOn) {
    sip_peer far{"127.0.0.3"};
    start();
    answers_from = monotonic_now() + 1s;
    auto call = incoming_call("201", {.headers = {"Contact: <sip:555@far.test>"}});
    handset.send("hu");
    peer.request("OPTIONS", "201").expect_response(200);
    far.expect_nothing();
    advance(2s);
    far.expect_request("BYE");
}

TEST_F(HostNames, RegistrationOutlivesTheCacheEntry) {
    start({.options = "-s sip.test"});
    sip_peer moved{"127.0.0.4"};
    zone["sip.test"] = moved.host;
    advance(3590s);
    moved.expect_nothing();
    advance(170s);
    moved.expect_request("REGISTER");
}

// The real program, on real time.

/// Whether the process waits in the kernel, after having been woken no more often than the last time it was asked.
bool is_asleep(const process& daemon, std::string& last_status) {
    const std::string status = read_file(format("/proc/%d/status", daemon.id()));
    return contains(status, "State:\tS") && std::exchange(last_status, status) == status;
}

TEST(Program, LogsAndSleepsAfterAFailedStart) {
    const std::pair<texts, const char*> cases[] = {
        {{build_path("tipringd"), "-u", "201"}, "App init error!"},
        {{build_path("tipringd"), "-u", "201", "-s"}, "option -s needs an argument"},
    };
    for (const auto& [command, logged] : cases) {
        process daemon{command};
        ASSERT_TRUE(daemon.wait_for_output(logged));
        std::string status;
        EXPECT_TRUE(wait_until([&] { return is_asleep(daemon, status); }));
    }
}

TEST(Program, ExitsWithoutALineOrARelay) {
    const std::pair<texts, const char*> cases[] = {
        {{build_path("tipringd"), "-s", "127.0.0.2", "-u", "201"}, "line create error, no line created!"},
        {{build_path("tipringd"), "--relay-server", "127.0.0.1:1080"}, "cannot bind relay socket!"},
    };
    for (const auto& [command, logged] : cases) {
        process daemon{command};
        EXPECT_EQ(daemon.wait_for_exit(), 255);
        EXPECT_TRUE(daemon.wait_for_output(logged));
    }
}

TEST(Program, StartedWithItsStandardDescriptorsClosedSendsItsLogToNoPeer) {
    for (const bool null_device : {true, false}) {
        SCOPED_TRACE(null_device ? "with a null device" : "without one");
        if (!null_device) { // as in a bare chroot; the mount is this test's alone
            ASSERT_EQ(mount("tmpfs", "/dev", "tmpfs", 0, nullptr), 0);
        }
        const udp_peer handset{"127.0.0.5:7000"};
        process daemon{{"sh", "-c", "exec \"$0\" \"$@\" <&- >&- 2>&-", build_path("tipringd"), "--no-ui", "--ui",
                        "127.0.0.5:7000", "--mg", "/tmp/mg0", "-s", "127.0.0.2", "-u", "201"}};
        std::vector<std::string> got;
        std::string status;
        EXPECT_TRUE(wait_until([&] {
            for (std::string& each : handset.receive_all())
                got.push_back(std::move(each));
            return !got.empty() && is_asleep(daemon, status);
        }));
        for (std::string& each : handset.receive_all())
            got.push_back(std::move(each));
        EXPECT_THAT(got, testing::ElementsAre("RSIP"));
    }
}

} // namespace
} // namespace tipring::test
