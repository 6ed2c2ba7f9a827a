#include "runtime/resolver.h"

#include "runtime/dns.h"
#include "runtime/log.h"
#include "runtime/random.h"
#include "runtime/textfile.h"

#include <ares.h>
#include <arpa/nameser.h>

namespace tipring {
namespace {

constexpr std::size_t name_server_limit = 10;
constexpr std::size_t longest_line = 99;
constexpr seconds wait_lifetime = 60s;
constexpr seconds cache_lifetime = 3600s;

struct answer {
    std::uint16_t query_id;
    std::string name;               // the one that was asked for, wherever its aliases led
    std::optional<in_addr> address; // none for a name that is blocked
};

/// 0.0.0.0 is nobody's address: name servers and hosts files give it to the names that they block, and what is sent
/// there comes back to this host.
bool is_host_address(const in_addr& address) { return address.s_addr != INADDR_ANY; }

std::string next_word(std::string_view& rest) {
    rest = chop(rest);
    const std::string_view word = rest.substr(0, rest.find_first_of(" \t"));
    rest.remove_prefix(word.size());
    return std::string{word};
}

void read_config_line(resolver& resolver, std::string_view line) {
    LOG("line = %s", std::string{line}.c_str());
    if (line.size() > longest_line)
        return LOG("the config line is too long!");
    const std::string keyword = next_word(line), value = next_word(line);
    LOG("%s:%s", keyword.c_str(), value.c_str());
    const auto address = parse_ipv4(value);
    if (equals_nocase(keyword, "nameserver") && address && is_host_address(*address))
        resolver.name_servers.push_back(make_sockaddr_in(*address, NS_DEFAULTPORT));
}

void read_hosts_line(resolver& resolver, std::string_view line) {
    if (line.starts_with('#'))
        return;
    if (line.size() > longest_line)
        return LOG("hosts file line too long!");
    const auto address = parse_ipv4(next_word(line));
    const std::string name = next_word(line);
    if (address && is_host_address(*address) && !name.empty())
        resolver.hosts.push_back({name, *address});
}

bool read_config(resolver& resolver, ztext path) {
    const auto content = read_text_file(path);
    if (!content) {
        LOG("open config file error:%s", errno_text());
        return false;
    }
    for (std::string_view rest = *content; !rest.empty() && resolver.name_servers.size() < name_server_limit;)
        read_config_line(resolver, next_field(rest, '\n'));
    return true;
}

bool read_hosts(resolver& resolver, ztext path) {
    const auto content = read_text_file(path);
    if (!content) {
        LOG("open hosts file error:%s", errno_text());
        return false;
    }
    for (std::string_view rest = *content; !rest.empty();)
        read_hosts_line(resolver, next_field(rest, '\n'));
    return true;
}

bool has_name(const lookup_item& item, std::string_view name) { return same_dns_name(item.name, name); }

void remember(resolver& resolver, const answer& found) {
    resolver.cache.remove_all([&](const lookup_item& item) { return has_name(item, found.name); });
    if (resolver.cache.count() >= resolver::cache_limit)
        resolver.cache.pop();
    resolver.cache.push_back({found.name, *found.address, monotonic_now() + cache_lifetime});
}

/// Hands `send` an A query and each name server, and gives the query's id. A name that DNS cannot carry sends nothing.
template <class Sender>
std::uint16_t ask(const resolver& resolver, ztext name, Sender send) {
    const auto id = static_cast<std::uint16_t>(random_u32());
    unsigned char* query = nullptr;
    int size = 0;
    if (ares_mkquery(name.c_str(), ns_c_in, ns_t_a, id, 1, &query, &size) != ARES_SUCCESS)
        return id;
    for (const sockaddr_in& server : resolver.name_servers)
        send(byte_view{query, static_cast<std::size_t>(size)}, server);
    ares_free_string(query);
    return id;
}

void send_query(int fd, byte_view query, const socket_address& server) {
    if (send_datagram(fd, query, server) < 0)
        LOG("send error:%s", errno_text());
}

std::optional<answer> parse_answer(byte_view datagram) {
    dns_reader in{datagram};
    const std::uint16_t id = in.header().id;
    const auto name = in.name();
    ares_addrttl first{};
    int count = 1; // becomes 0 for an alias that leads to no address
    if (!name || ares_parse_a_reply(datagram.data(), static_cast<int>(datagram.size()), nullptr, &first, &count) ||
        count == 0)
        return std::nullopt;
    return answer{id, *name, is_host_address(first.ipaddr) ? std::optional{first.ipaddr} : std::nullopt};
}

bool is_name_server(const resolver& resolver, const sockaddr_in& sender) {
    return std::any_of(resolver.name_servers.begin(), resolver.name_servers.end(),
                       [&](const sockaddr_in& server) { return same_endpoint(server, sender); });
}

struct reception {
    std::optional<answer> found; // none for a stray datagram
    bool failed = false;
};

reception receive_answer(const resolver& resolver, int fd) {
    std::array<std::uint8_t, 4096> buffer; // not gs_buffer: a blocking lookup runs while that is in use
    sockaddr_in sender{};
    socklen_t sender_size = sizeof sender;
    const ssize_t size = retry_on_eintr(
        [&] { return recvfrom(fd, buffer.data(), buffer.size(), 0, as_sockaddr(sender), &sender_size); });
    if (size < 0 && errno != EAGAIN) {
        LOG("recv error:%s", errno_text());
        return {.failed = true};
    }
    if (size == 0)
        LOG("recv 0 byte!");
    if (size <= 0 || !is_name_server(resolver, sender))
        return {};
    return {parse_answer({buffer.data(), static_cast<std::size_t>(size)})};
}

bool answers(const answer& found, std::optional<std::uint16_t> query_id, std::string_view name) {
    return query_id == found.query_id && same_dns_name(name, found.name);
}

/// The waits leave the list before the first callback runs, which may therefore make new ones.
template <class Predicate>
void end_waits(resolver& resolver, std::optional<in_addr> result, Predicate is_over) {
    klist<wait_item> ended;
    while (const wait_item* wait = resolver.waits.search(is_over))
        ended.push_back(resolver.waits.remove_get(*wait));
    for (const wait_item& wait : ended)
        wait.callback(result);
}

std::optional<answer> await_answer(const resolver& resolver, int fd, std::uint16_t id, ztext name, instant deadline) {
    do {
        const int events = wait_for(fd, POLLIN, deadline);
        if (events < 0) {
            LOG("poll error:%s", errno_text());
            return std::nullopt;
        }
        const auto [found, failed] = events ? receive_answer(resolver, fd) : reception{};
        if (failed || (found && answers(*found, id, name)))
            return found;
    } while (monotonic_now() < deadline);
    LOG(" resolve timeout");
    return std::nullopt;
}

/// Whether the socket's queue takes a query to every name server. A wait that finds it full asks on a later turn,
/// when the queue has drained; were its queries dropped, it would fail at its deadline without having asked.
bool has_room_for_queries(const resolver& resolver) {
    const ksock* sock = ksock_find(resolver.sockets, resolver.socket.get());
    return !sock || sock->send_queue.count() + resolver.name_servers.size() <= ksock::queue_limit;
}

/// A host name stands for one peer. A datagram for one that leads to a multicast group is dropped, as for one that
/// leads nowhere.
bool sendto_host(ksock_registry& registry, int fd, byte_view data, std::optional<in_addr> address, int port) {
    return address && is_one_host(*address) && ksock_sendto(registry, fd, data, make_sockaddr_in(*address, port));
}

resolver_callback send_buf_resolv(ksock_registry& registry, int fd, byte_view data, int port) {
    return [&registry, fd, port, copy = byte_buffer(data.begin(), data.end())](std::optional<in_addr> address) {
        sendto_host(registry, fd, copy, address, port);
    };
}

} // namespace

bool resolver_start(resolver& resolver, ztext resolv_conf_path, ztext hosts_path) {
    if (!read_config(resolver, resolv_conf_path) || (!hosts_path.empty() && !read_hosts(resolver, hosts_path)))
        return false;
    resolver.socket = open_socket(AF_INET, SOCK_DGRAM);
    if (!resolver.socket)
        LOG("create resolver socket error!");
    return static_cast<bool>(resolver.socket);
}

std::optional<in_addr> resolver_lookup(const resolver& resolver, std::string_view name) {
    for (const auto* items : {&resolver.hosts, &resolver.cache})
        if (const lookup_item* item = items->search(has_name, name))
            return item->address;
    return std::nullopt;
}

bool resolver_go(resolver& resolver, std::string_view name, resolver_callback callback) {
    // The next resolver_run fails the oldest waits down to the limit, so only a burst within one turn is refused.
    if (resolver.waits.count() >= 2 * resolver::wait_limit) {
        LOG("too many names to resolve, request dropped");
        return false;
    }
    resolver.waits.push_back({std::string{name}, monotonic_now() + wait_lifetime, std::move(callback)});
    return true;
}

void resolver_run(resolver& resolver) {
    const instant now = monotonic_now();
    if (!resolver.cache.empty() && resolver.cache.first()->expiry < now)
        resolver.cache.pop();
    end_waits(resolver, std::nullopt, [&](const wait_item& wait) {
        return wait.deadline < now || resolver.waits.count() > resolver::wait_limit;
    });
    for (wait_item& wait : resolver.waits) {
        if (wait.query_id)
            continue;
        if (!has_room_for_queries(resolver))
            break;
        wait.query_id = ask(resolver, wait.name, [&](byte_view query, const sockaddr_in& server) {
            ksock_sendto(resolver.sockets, resolver.socket.get(), query, server);
        });
    }
}

std::optional<in_addr> resolver_instant_go(resolver& resolver, ztext name, seconds limit) {
    const instant deadline = monotonic_now() + limit;
    const unique_fd socket = open_socket(AF_INET, SOCK_DGRAM);
    if (!socket)
        return std::nullopt;
    const std::uint16_t id = ask(
        resolver, name, [&](byte_view query, const sockaddr_in& server) { send_query(socket.get(), query, server); });
    const auto found = await_answer(resolver, socket.get(), id, name, deadline);
    if (!found || !found->address)
        return std::nullopt;
    remember(resolver, *found);
    return found->address;
}

void resolv_send(ksock& sock) {
    const send_buf query = sock.send_queue.pop();
    send_query(sock.fd, query.data, query.destination);
}

void resolv_recv(ksock& sock) {
    resolver& owner = *obj_find_parent<resolver>(sock);
    const auto found = receive_answer(owner, sock.fd).found;
    if (!found || !owner.waits.search([&](const wait_item& wait) { return answers(*found, wait.query_id, wait.name); }))
        return;
    if (found->address)
        remember(owner, *found);
    end_waits(owner, found->address, [&](const wait_item& wait) { return same_dns_name(wait.name, found->name); });
}

void resolv_error(ksock&) {}

bool ksock_dns_sendto(ksock_registry& registry, int fd, byte_view data, std::string_view host, int port,
                      resolver& resolver) {
    if (!ksock_find(registry, fd)) {
        LOG("sock = %d not found!", fd);
        return false;
    }
    if (const auto address = resolver_lookup(resolver, host))
        return sendto_host(registry, fd, data, address, port);
    return resolver_go(resolver, host, send_buf_resolv(registry, fd, data, port));
}

} // namespace tipring
