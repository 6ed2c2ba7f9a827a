/*
 * Drives the resolver against scripted name servers on loopback addresses, and once against
 * dnsmasq. The fixture writes the two configuration files, starts the resolver and registers its
 * socket; requests then move only when turn() runs the resolver and the sockets, and their
 * callbacks append to results. Most tests use a virtual clock, so expiry is reached by advancing
 * it. The blocking lookup needs no turn(), so its tests let a pump play the server meanwhile.
 */
#include "runtime/resolver.h"

#include "dns_messages.h"
#include "rig/log_capture.h"
#include "rig/process.h"
#include "rig/virtual_time.h"
#include "udp_peer.h"

#include <gmock/gmock.h>
#include <set>
#include <sys/resource.h>

namespace tipring::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

struct ResolverFiles : testing::Test {
    bool start(const std::string& resolv_conf, const std::string& hosts = "") {
        write_file("/tmp/resolv.conf", resolv_conf);
        write_file("/tmp/hosts", hosts);
        const bool started = resolver_start(dns, "/tmp/resolv.conf", "/tmp/hosts");
        // The socket is registered whether or not the start succeeded; without this, turn() would
        // neither send queries nor take in answers.
        ksock_register(sockets, dns.socket.get(), {resolv_send, resolv_recv, resolv_error}, dns);
        return started;
    }

    bool ask(const std::string& name) {
        // The name is captured by copy, because the callback can run long after ask() has
        // returned.
        return resolver_go(dns, name, [=, this](auto address) { results.push_back(name + " " + shown(address)); });
    }

    void turn(int times = 8) {
        while (times-- > 0) {
            resolver_run(dns);
            // The zero limit keeps a pass from waiting, so a test chooses the number of passes and
            // not a duration.
            ksock_run(sockets, 0ms);
        }
    }

    std::string known(std::string_view name) const { return shown(resolver_lookup(dns, name)); }

    log_capture log;
    ksock_registry sockets;
    // dns refers to sockets, so it must be declared after it: members are built in order and
    // destroyed in reverse.
    resolver dns{nullptr, sockets};
    std::vector<std::string> results;
};

TEST_F(ResolverFiles, TakesTheFirstTenUsableNameServers) {
    std::string config = "search example.test\n#nameserver 127.0.1.1\nnameserver ::1\nnameserver\n";
    config += "nameserver 127.0.1.2" + std::string(80, ' ') + "\n";
    // Twelve usable lines in mixed case, with tabs, remarks and carriage returns; numbers 11 and
    // 12 exceed the limit of ten.
    for (int number = 1; number <= 12; ++number)
        config += format(" NameServer\t127.0.0.%d # remark\r\n", number);
    ASSERT_TRUE(start(config));
    ASSERT_EQ(dns.name_servers.size(), 10U);
    EXPECT_EQ(to_text(dns.name_servers.front()), "127.0.0.1:53");
    EXPECT_EQ(to_text(dns.name_servers.back()), "127.0.0.10:53");
    EXPECT_TRUE(log.contains("the config line is too long!"));
}

TEST_F(ResolverFiles, HostsFileGivesTheFirstNameOfEachLineForGood) {
    use_virtual_time();
    ASSERT_TRUE(
        start("", "#127.0.0.1 old\n::1 six\n0.0.0.0 blocked\n127.0.0.2\tpbx second\n127.0.0.3 pbx\n127.0.0.4 last"));
    advance_clock(48h);
    turn();
    EXPECT_THAT((std::vector{known("PBX."), known("last"), known("second"), known("old"), known("six"), known("pb"),
                             known("blocked")}),
                ElementsAre("127.0.0.2", "127.0.0.4", "none", "none", "none", "none", "none"));
}

TEST_F(ResolverFiles, AMissingFileFailsTheStart) {
    EXPECT_FALSE(resolver_start(dns, "/tmp/missing", ""));
    EXPECT_TRUE(log.contains("open config file error:No such file"));
    // /dev/null opens and reads as empty, so this failure can come only from the hosts file.
    EXPECT_FALSE(resolver_start(dns, "/dev/null", "/tmp/missing"));
    EXPECT_TRUE(log.contains("open hosts file error:No such file"));
    EXPECT_TRUE(resolver_start(dns, "/dev/null", ""));
}

struct Resolver : ResolverFiles {
    Resolver() {
        use_virtual_time();
        start("nameserver 127.0.0.1\nnameserver 127.0.0.2\n");
    }

    datagram query_for(const std::string& name) {
        ask(name);
        turn();
        // Takes the oldest datagram still unread, so earlier queries must have been received
        // first. If none came, value() throws and the test fails.
        return server.receive().value();
    }

    void answer(const datagram& query, const std::string& name) const {
        // The answer is built from the query's own bytes, so that its id and question match.
        server.send(dns_answer(query.data, {{a_record(name, "10.0.0.1")}}), query.sender);
    }

    void answer_wrongly(const datagram& query, const std::string& name) const {
        const std::string forged = dns_answer(query.data, {{a_record(name, "10.6.6.6")}});
        // The content would be right for these two, but one comes from a wrong address and the
        // other from a wrong port.
        udp_peer{"127.0.0.3:53"}.send(forged, query.sender);
        udp_peer{"127.0.0.1:54"}.send(forged, query.sender);
        // The first 12 bytes are the DNS header, so the id still matches and only the question
        // differs.
        const std::string other_question = query.data.substr(0, 12) + dns_name("other.test") + u16(1) + u16(1);
        // All of these come from the right server: a changed id, another question, an alias
        // without an address, no record, a last byte missing, a bare header and an empty datagram.
        for (const std::string& wrong : {
                 static_cast<char>(~forged[0]) + forged.substr(1),
                 dns_answer(other_question, {{a_record("other.test", "10.6.6.6")}}),
                 dns_answer(query.data, {{dns_record(name, 5, dns_name("nowhere.test"))}}),
                 dns_answer(query.data, {}),
                 forged.substr(0, forged.size() - 1),
                 forged.substr(0, 12),
                 std::string{},
             })
            server.send(wrong, query.sender);
    }

    udp_peer server{"127.0.0.1:53"}, second_server{"127.0.0.2:53"};
};

TEST_F(Resolver, AsksEveryServerAndOneAnswerServesAllWhoWaitForTheName) {
    const datagram query = query_for("sip.test");
    // After the two id bytes come the flags with recursion desired, one question, three zero
    // counts, the name, type A and class IN.
    EXPECT_EQ(query.data.substr(2),
              u16(0x0100) + u16(1) + std::string(6, '\0') + dns_name("sip.test") + u16(1) + u16(1));
    EXPECT_THAT(second_server.receive_all(), ElementsAre(query.data));
    ask("other.test");
    // This spelling joins the wait for sip.test, so one answer serves both; other.test stays open
    // and adds no result.
    ask("SIP.test.");
    answer(query, "sip.test");
    turn();
    EXPECT_THAT(results, ElementsAre("sip.test 10.0.0.1", "SIP.test. 10.0.0.1"));

    // The entry must still be known 3599 s after the answer and be gone at 3601 s.
    advance_clock(3599s);
    turn();
    EXPECT_EQ(known("Sip.Test"), "10.0.0.1");
    advance_clock(2s);
    turn();
    EXPECT_EQ(known("sip.test"), "none");
}

TEST_F(Resolver, TakesOnlyAServersAnswerToItsOwnQuery) {
    const datagram query = query_for("sip.test");
    answer_wrongly(query, "sip.test");
    // Nine wrong datagrams are waiting, two from strangers and seven from the server, so the
    // passes suffice to read them all.
    turn(20);
    EXPECT_THAT(results, IsEmpty());
    EXPECT_TRUE(dns.cache.empty());
    answer(query, "sip.test");
    turn();
    EXPECT_THAT(results, ElementsAre("sip.test 10.0.0.1"));
}

TEST_F(Resolver, QueryIdsFollowNoPattern) {
    std::set<std::uint8_t> steps;
    for (int count = 0; count < 8; ++count)
        steps.insert(static_cast<std::uint8_t>(query_for("a.test").data[1] - query_for("a.test").data[1]));
    EXPECT_GT(steps.size(), 2U);
}

TEST_F(Resolver, ARequestFailsAfterAMinuteAndALateAnswerIsIgnored) {
    const datagram query = query_for("sip.test");
    // The empty label makes the name unfit for a query: nothing reaches the server, yet the
    // request fails only with the time limit.
    ask("no..name");
    advance_clock(59s);
    turn();
    EXPECT_THAT(results, IsEmpty());
    EXPECT_THAT(server.receive_all(), IsEmpty());
    advance_clock(2s);
    // The answer is already waiting when the next turn starts at 61 s, but the request expires and
    // the answer is not cached either.
    answer(query, "sip.test");
    turn();
    EXPECT_THAT(results, ElementsAre("sip.test none", "no..name none"));
    EXPECT_EQ(known("sip.test"), "none");
}

TEST_F(Resolver, ACallbackMayAskAgain) {
    // The lambda calls itself through a reference, so it must outlive the turns below. Each call
    // asks anew, so the second result leaves a third request open.
    resolver_callback again = [&](auto address) {
        results.push_back(shown(address));
        resolver_go(dns, "sip.test", again);
    };
    resolver_go(dns, "sip.test", again);
    advance_clock(61s);
    turn();
    answer(server.receive().value(), "sip.test");
    turn();
    EXPECT_THAT(results, ElementsAre("none", "10.0.0.1"));
    EXPECT_EQ(server.receive_all().size(), 1U);
}

TEST_F(Resolver, AFloodOfUnansweredNamesPushesOutOnlyTheOldestRequests) {
    int accepted = 0;
    for (int number = 0; number < 1000; ++number)
        accepted += ask(format("%d.test", number));
    // No turn has run yet, so the surplus is refused here. The turns then keep wait_limit requests
    // and fail the other half, oldest first.
    EXPECT_EQ(accepted, 2 * resolver::wait_limit);
    turn(1000);
    EXPECT_EQ(dns.waits.count(), resolver::wait_limit);
    EXPECT_EQ(std::ssize(results), accepted - resolver::wait_limit);
    EXPECT_EQ(results.at(0), "0.test none");

    // Discards the flood's queries, or query_for would return one of those.
    server.receive_all();
    answer(query_for("sip.test"), "sip.test");
    turn();
    EXPECT_EQ(results.back(), "sip.test 10.0.0.1");
}

TEST_F(Resolver, EveryWaitingNameIsAskedOfEachOfTenServers) {
    const udp_peer last_server{"127.0.0.10:53"};
    for (int number = 3; number <= 10; ++number)
        dns.name_servers.push_back(make_sockaddr_in(parse_ipv4(format("127.0.0.%d", number)).value(), 53));
    for (int number = 0; number < resolver::wait_limit; ++number)
        ask(format("%d.test", number));
    // One pass for each of the 10 * wait_limit queries, and eight to spare.
    turn(10 * resolver::wait_limit + 8);
    EXPECT_EQ(std::ssize(server.receive_all()), resolver::wait_limit);
    EXPECT_EQ(std::ssize(last_server.receive_all()), resolver::wait_limit);
    EXPECT_FALSE(log.contains("is full"));
}

TEST_F(Resolver, AFullCacheForgetsItsOldestName) {
    // The loop runs to cache_limit inclusive, one name more than fits, so 0.test is pushed out and
    // 1.test stays.
    for (int number = 0; number <= resolver::cache_limit; ++number)
        answer(query_for(format("%d.test", number)), format("%d.test", number));
    turn();
    EXPECT_EQ(dns.cache.count(), resolver::cache_limit);
    EXPECT_EQ(known("0.test"), "none");
    EXPECT_EQ(known("1.test"), "10.0.0.1");
}

TEST_F(Resolver, ADatagramForANameWaitsForTheAnswerOrIsDropped) {
    const udp_peer own{"127.0.0.1:5060"}, far{"127.0.0.9:5070"};
    ksock_register(sockets, own.fd(), {send_next}, dns);
    const auto send = [&](int fd, const char* text, const char* host) {
        return ksock_dns_sendto(sockets, fd, as_bytes(text), host, 5070, dns);
    };
    EXPECT_FALSE(send(far.fd(), "unregistered", "far.test"));
    // Both are accepted while their names are still being asked for; only far.test ever gets an
    // answer, so "lost" is dropped when its request expires.
    EXPECT_TRUE(send(own.fd(), "first", "far.test") && send(own.fd(), "lost", "unknown.test"));
    turn();
    EXPECT_THAT(far.receive_all(), IsEmpty());

    const datagram query = server.receive().value();
    server.send(dns_answer(query.data, {{a_record("far.test", "127.0.0.9")}}), query.sender);
    turn(1);
    EXPECT_TRUE(send(own.fd(), "cached", "far.test"));
    advance_clock(61s);
    turn();
    EXPECT_THAT(far.receive_all(), ElementsAre("first", "cached"));
}

TEST_F(Resolver, ADatagramForANameOfAMulticastGroupIsDropped) {
    const udp_peer own{"127.0.0.1:5060"}, group{"239.1.2.3:5070"};
    group.join_group();
    ksock_register(sockets, own.fd(), {send_next}, dns);
    EXPECT_TRUE(ksock_dns_sendto(sockets, own.fd(), as_bytes("asked"), "group.test", 5070, dns));
    turn();
    const datagram query = server.receive().value();
    server.send(dns_answer(query.data, {{a_record("group.test", "239.1.2.3")}}), query.sender);
    turn(1);
    // Once the group's address is cached the refusal is immediate; the earlier datagram was
    // accepted and dropped only when the answer came.
    EXPECT_FALSE(ksock_dns_sendto(sockets, own.fd(), as_bytes("known"), "group.test", 5070, dns));
    turn();
    EXPECT_THAT(group.receive_all(), IsEmpty());
}

TEST_F(Resolver, BlockingLookupPassesOverWrongAnswersAndRenewsTheCache) {
    // This entry is valid for another hour, yet the blocking lookup asks the server and replaces
    // it.
    dns.cache.push_back({"sip.test", parse_ipv4("10.9.9.9").value(), monotonic_now() + 1h});
    const pump name_server{[&] {
        const datagram query = server.receive().value();
        answer_wrongly(query, "sip.test");
        answer(query, "sip.test");
    }};
    EXPECT_EQ(shown(resolver_instant_go(dns, "sip.test", 5s)), "10.0.0.1");
    EXPECT_EQ(known("sip.test"), "10.0.0.1");
}

TEST_F(Resolver, BlockingLookupEndsAtItsLimitHoweverManyStraysArrive) {
    std::optional<datagram> query;
    int strays = 0;
    const pump noise{[&] {
        // The first query is kept, since its sender is needed for each stray.
        query = query ? query : server.receive();
        advance_clock(300ms);
        if (++strays < 100)
            server.send("stray", query.value().sender);
    }};
    EXPECT_FALSE(resolver_instant_go(dns, "sip.test", 5s));
    // Every stray costs 300 ms: 16 of them make 4.8 s, still under the limit of 5 s, and the 17th
    // passes it.
    EXPECT_EQ(strays, 17);
    EXPECT_TRUE(log.contains(" resolve timeout"));
}

TEST_F(Resolver, BlockingLookupFailsWithoutASocket) {
    rlimit usual{};
    getrlimit(RLIMIT_NOFILE, &usual);
    // No new descriptor can be opened under a limit of 0, while open ones keep working. The hard
    // limit stays as it was, so the soft one can be raised again.
    const rlimit none{0, usual.rlim_max};
    setrlimit(RLIMIT_NOFILE, &none);
    const auto address = resolver_instant_go(dns, "sip.test", 5s);
    setrlimit(RLIMIT_NOFILE, &usual);
    EXPECT_FALSE(address);
    EXPECT_TRUE(log.contains("socket create error:"));
}

using ResolverWithDnsmasq = ResolverFiles;

TEST_F(ResolverWithDnsmasq, FindsAddressesAndFollowsAliases) {
    REQUIRE_PEER("dnsmasq");
    const process dnsmasq{{"dnsmasq", "-d", "-C", peer_config("dnsmasq.conf")}};
    ASSERT_TRUE(wait_for_port("udp", 53) && start("nameserver 127.0.0.1\n"));

    ask("SIP2.example.test.");
    ask("alias.example.test");
    // The comma runs a turn before each look at the results, as nothing else moves the requests
    // on.
    EXPECT_TRUE(wait_until([&] { return turn(), results.size() == 2; }));
    EXPECT_THAT(results, ElementsAre("SIP2.example.test. 127.0.0.2", "alias.example.test 127.0.0.1"));
    EXPECT_EQ(shown(resolver_instant_go(dns, "Alias.example.test", patience)), "127.0.0.1");
}

} // namespace
} // namespace tipring::test
