// A name server's answers, each without its first two bytes, which become the query's id. They are given to an A query
// of the loop, to one that blocks, and to an SRV query.
#include "fuzz/rig/target.h"
#include "rig/files.h"
#include "rig/virtual_time.h"
#include "runtime/resolver.h"
#include "runtime/srv.h"
#include "standin/listener.h"

namespace tipring::test {
namespace {

unique_fd open_name_server() {
    mount_file("/etc/resolv.conf", "nameserver 127.0.0.53\n");
    return standin::open_listener(*parse_sockaddr_in("127.0.0.53:53"), SOCK_DGRAM);
}

void answer_query(int server, std::string_view answers) {
    char id[2];
    sockaddr_in client{};
    socklen_t size = sizeof client;
    if (recvfrom(server, id, sizeof id, 0, as_sockaddr(client), &size) < 0)
        return;
    while (!answers.empty())
        send_datagram(server, as_bytes(std::string{id, sizeof id}.append(take_piece(answers, piece_separator))),
                      client);
}

void ask_in_loop(resolver& resolver) {
    ksock_register(resolver.sockets, resolver.socket.get(), {resolv_send, resolv_recv, resolv_error}, resolver);
    int outcomes = 0;
    resolver_go(resolver, "a.test", [&](std::optional<in_addr>) { ++outcomes; });
    while (!resolver.waits.empty()) {
        resolver_run(resolver);
        ksock_run(resolver.sockets, 61s);
    }
    check(outcomes == 1, "a request did not end exactly once");
}

} // namespace

void fuzz_one(std::string_view input) {
    static const unique_fd server = open_name_server();
    const pump name_server{[&] { answer_query(server.get(), input); }};

    ksock_registry sockets;
    resolver resolver{nullptr, sockets};
    check(server && resolver_start(resolver, "/etc/resolv.conf", ""), "no resolver");
    ask_in_loop(resolver);
    resolver_instant_go(resolver, "a.test", 5s);
    check(resolver.cache.count() <= 1, "a name is cached that nobody asked for");
    getsrvadr("a.test");
}

} // namespace tipring::test
