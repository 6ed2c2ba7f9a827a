#include "relay/servers.h"

#include "runtime/log.h"

#include <cstring>
#include <netdb.h>

namespace tipring {
namespace {

constexpr int attempts_per_server = 5;

/// Takes the first entry off the list. A default that is no port number is none, rather than another port.
std::optional<sockaddr_in> get_next_relay_server_addr(std::string_view& list, int default_port) {
    const auto [host, port] = split_host_port(next_field(list, ','), is_port_number(default_port) ? default_port : 0);
    log_flush();
    const hostent* found = gethostbyname(host.c_str());
    if (!found) {
        LOG("cannot relove relay server name");
        return std::nullopt;
    }
    in_addr address;
    std::memcpy(&address, found->h_addr_list[0], sizeof address);
    return make_sockaddr_in(address, port);
}

relay_walk_result try_server(const sockaddr_in& server, const relay_config& config) {
    LOG("trying relay server: %s:%d", to_text(server.sin_addr).c_str(), port_of(server));
    for (int attempt = 0; attempt < attempts_per_server; ++attempt) {
        auto handle = relay_socket(relay_type::datagram);
        if (!handle) {
            LOG("cannot create relay socket");
            return {.no_socket = true};
        }
        relay_setopt(*handle,
                     {server, config.user, config.password, config.encrypt, config.udp_ext1, config.bind_ext1});
        if (relay_bind(*handle, make_sockaddr_in({}, 0)))
            return {.handle = std::move(handle)};
        if (relay_get_last_error(*handle) == ETIMEDOUT)
            break;
    }
    return {};
}

} // namespace

relay_walk_result relay_walk_servers(const relay_config& config) {
    relay_walk_result result;
    for (std::string_view rest = config.servers; !rest.empty() && !result.handle && !result.no_socket;)
        if (const auto server = get_next_relay_server_addr(rest, config.port))
            result = try_server(*server, config);
    return result;
}

} // namespace tipring
