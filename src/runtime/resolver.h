// Turns host names into IPv4 addresses with A queries of its own, so that a slow name server never holds the loop.
// Names from the hosts file and earlier answers live in a cache. A blocking variant serves start-up.
#pragma once

#include "runtime/ksock.h"

#include <functional>

namespace tipring {

/// Gets the address, or none when the request failed, its time ran out or the name is blocked.
using resolver_callback = std::function<void(std::optional<in_addr>)>;

struct lookup_item {
    std::string name;
    in_addr address;
    instant expiry; // means nothing for a name from the hosts file
};

/// A request. Each sends a query of its own, so a datagram that is sent again also repeats a query that was lost.
struct wait_item {
    std::string name;
    instant deadline;
    resolver_callback callback;
    std::optional<std::uint16_t> query_id; // none until the query has left
};

struct resolver : obj_header {
    static constexpr const char* type_name = "resolver";
    static constexpr int cache_limit = 256; // past either limit the oldest gives way
    static constexpr int wait_limit = 128;

    resolver(obj_header* owner, ksock_registry& registry) : obj_header(type_name, owner), sockets(registry) {}

    ksock_registry& sockets;
    unique_fd socket;
    std::vector<sockaddr_in> name_servers;
    klist<lookup_item> hosts;
    klist<lookup_item> cache; // oldest first
    klist<wait_item> waits;   // oldest first
};

/// Reads the name servers and, unless its path is empty, the hosts file, and opens the socket.
bool resolver_start(resolver& resolver, ztext resolv_conf_path, ztext hosts_path);

/// From the hosts file or the cache. Names are the same whatever their case, and with or without a final dot.
std::optional<in_addr> resolver_lookup(const resolver& resolver, std::string_view name);

/// Asks for a name. The query leaves on the next resolver_run that finds room for it in the socket's queue. When this
/// fails the callback never runs.
bool resolver_go(resolver& resolver, std::string_view name, resolver_callback callback);

/// The resolver's share of a loop turn.
void resolver_run(resolver& resolver);

/// Asks the name servers, whatever the cache holds, and blocks for at most `limit`.
std::optional<in_addr> resolver_instant_go(resolver& resolver, ztext name, seconds limit);

void resolv_send(ksock& sock);
void resolv_recv(ksock& sock);
void resolv_error(ksock& sock);

/// Queues a datagram for a host name: at once when the cache knows it, else when the answer comes.
bool ksock_dns_sendto(ksock_registry& registry, int fd, byte_view data, std::string_view host, int port,
                      resolver& resolver);

} // namespace tipring
