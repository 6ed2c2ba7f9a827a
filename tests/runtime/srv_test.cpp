/*
 * Checks the SRV lookup, which fills the global SRV_RECORD table and picks a primary and a
 * secondary server from it. Scripted tests pass raw records to look_up(), which serves them on the
 * loopback address while getsrvadr() blocks, and then inspect the result and the table. One test
 * asks a real dnsmasq instead.
 */
#include "runtime/srv.h"

#include "dns_messages.h"
#include "rig/log_capture.h"
#include "rig/process.h"
#include "rig/virtual_time.h"
#include "udp_peer.h"

#include <gmock/gmock.h>

namespace tipring::test {
namespace {

using testing::ElementsAre;

std::string srv(int priority, int port, std::string_view target) {
    // Type 33 is SRV; its data are priority, weight, port and target, with the weight always 0
    // here.
    return dns_record("_sip._udp.example.test", 33, u16(priority) + u16(0) + u16(port) + dns_name(target));
}

std::vector<std::string> table() {
    std::vector<std::string> rows;
    for (const auto& [name, address, port, priority] : SRV_RECORD)
        rows.push_back(format("%d %s %s:%d", priority, name.c_str(), to_text(address).c_str(), port));
    return rows;
}

struct Srv : testing::Test {
    // The lookup takes its server from the system's own file, so that file is covered by one
    // naming the loopback server.
    Srv() { mount_file("/etc/resolv.conf", "nameserver 127.0.0.1\n"); }

    static std::string look_up(const dns_sections& records) {
        const udp_peer server{"127.0.0.1:53"};
        // Every query gets the same records, whatever it asks for.
        const pump name_server{[&] {
            if (const auto query = server.receive())
                server.send(dns_answer(query->data, records), query->sender);
        }};
        return shown(getsrvadr("example.test"));
    }

    log_capture log;
};

struct ScriptedSrv : Srv {
    ScriptedSrv() { use_virtual_time(); }
};

TEST_F(Srv, FindsBothServersThroughDnsmasq) {
    REQUIRE_PEER("dnsmasq");
    const process dnsmasq{{"dnsmasq", "-d", "-C", peer_config("dnsmasq.conf")}};
    ASSERT_TRUE(wait_for_port("udp", 53));

    EXPECT_EQ(shown(getsrvadr("example.test")), "127.0.0.1:5060");
    EXPECT_EQ(shown(get_secondary_server()), "127.0.0.2:5062");
    EXPECT_TRUE(log.contains("using SRV record: _sip._udp.example.test:5060"));

    EXPECT_FALSE(getsrvadr("unknown.test"));
    // The failed lookup must not leave the servers of the earlier one in place.
    EXPECT_FALSE(get_primary_server());
    EXPECT_EQ(shown(getaddress("sip2.example.test")), "127.0.0.2");
    EXPECT_FALSE(getaddress("unknown.test"));
}

TEST_F(ScriptedSrv, OrdersTargetsAndGivesEachOnlyItsOwnAddress) {
    // b.test is named twice and keeps only its better entry, priority 10 with port 4. a.test and
    // c.test share priority 20 and stay in order of arrival. The address of c.test stands in the
    // authority section and is not used, so its row keeps 255.255.255.255.
    EXPECT_EQ(look_up({{srv(20, 1, "a.test"), srv(30, 2, "b.test"), srv(20, 3, "c.test"), srv(10, 4, "B.TEST")},
                       {a_record("c.test", "10.0.0.3")},
                       {a_record("A.test", "10.0.0.1"), a_record("b.test", "10.0.0.2"),
                        a_record("b.test.evil", "10.6.6.6"), dns_record("a.test", 1, "6666", 3)}}),
              "10.0.0.2:4");
    EXPECT_THAT(table(), ElementsAre("10 b.test 10.0.0.2:4", "20 a.test 10.0.0.1:1", "20 c.test 255.255.255.255:3"));
}

TEST_F(ScriptedSrv, KeepsTheFirstSixteenTargets) {
    dns_sections records;
    // The encoded owner name takes 24 bytes and is replaced by a pointer to offset 12, the
    // question's name. Priorities fall from 19 to 3, so the sixteenth target wins with 4; the
    // seventeenth would win if it were kept.
    for (int number = 1; number <= 17; ++number)
        records.answers.push_back(u16(0xC00C) + srv(20 - number, number, std::to_string(number)).substr(24));
    EXPECT_EQ(look_up(records), "255.255.255.255:16");
    EXPECT_EQ(SRV_RECORD.size(), 16U);
}

TEST_F(ScriptedSrv, AMalformedAnswerFailsTheLookup) {
    const std::string good = srv(10, 5060, "a.test"), next = srv(20, 5060, "b.test");
    // In each case a sound first record precedes the damage. Offset 0xFF lies beyond the message,
    // 30 bytes end inside the fixed fields after the 24-byte name, and the last case damages the
    // authority section.
    const std::pair<dns_sections, const char*> cases[] = {
        {{{good, ""}}, "failed to expand query name"},
        {{{good, u16(0xC0FF) + next.substr(24)}}, "failed to expand query name"},
        {{{good, next.substr(0, 30)}}, "not enough data in DNS answer 1"},
        {{{good, next.substr(0, next.size() - 1)}}, "not enough data in DNS answer 2"},
        {{{good, dns_record("x", 33, u16(1))}}, "failed to expand SRV name"},
        {{{good, dns_record("x", 33, u16(1) + u16(1) + u16(1)), next}}, "failed to expand SRV name"},
        {{{good}, {next.substr(0, 36)}}, "nscount: 1"},
    };
    for (const auto& [records, complaint] : cases) {
        log.clear();
        EXPECT_EQ(look_up(records), "none") << complaint;
        EXPECT_TRUE(log.contains(complaint)) << complaint;
        // The lookup fails, but the row read before the damage stays in the table, without an
        // address.
        EXPECT_THAT(table(), ElementsAre("10 a.test 255.255.255.255:5060"));
    }
}

TEST_F(ScriptedSrv, ASilentServerFailsTheLookup) {
    const udp_peer server{"127.0.0.1:53"};
    EXPECT_FALSE(getsrvadr("example.test"));
    // More than one datagram shows that the query was repeated before the lookup gave up.
    EXPECT_GT(server.receive_all().size(), 1U);
    EXPECT_TRUE(log.contains("ares failed: Timeout"));
}

TEST_F(Srv, TellsDottedTextsFromNames) {
    for (const char* text : {"1.2.3.4", "192.168.100.200", "1.2.3.4:5060"})
        EXPECT_TRUE(is_ip(text)) << text;
    for (const char* text : {"", "1.2.3", "1.2.3.", "1.2a.3.4", "1..3.4", "1.2.3.4444", "sip.example.test"})
        EXPECT_FALSE(is_ip(text)) << text;
    EXPECT_EQ(shown(getaddress("10.0.0.1")), "10.0.0.1");
    EXPECT_FALSE(getaddress("10.0.0.256"));
}

} // namespace
} // namespace tipring::test
