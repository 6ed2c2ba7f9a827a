#include "agent/hosts.h"

#include "runtime/log.h"

namespace tipring {

std::optional<in_addr> known_address(const phone& phone, ztext host) {
    const auto address = parse_ipv4(host);
    return address ? address : resolver_lookup(app_of(phone).resolver, host);
}

/// An IPv6 address is no name for the resolver to look up.
bool names_one_peer(const phone& phone, ztext host) {
    if (host.empty() || contains(host, ":"))
        return false;
    const auto address = known_address(phone, host);
    return !address || is_one_host(*address);
}

std::optional<in_addr> find_address(phone& phone, ztext host, seconds limit) {
    auto address = known_address(phone, host);
    if (!address && !host.empty())
        address = resolver_instant_go(app_of(phone).resolver, host, limit);
    if (!address)
        LOG("get server domain %s error!", host.c_str());
    return address;
}

std::optional<in_addr> sdp_c_addr_resolver(phone& phone, std::string_view host, const alias* account) {
    const auto address = find_address(phone, std::string{text_before(host, ':')}, 5s);
    if (address || !account)
        return address;
    return known_address(phone, std::string{text_before(account->proxy, ':')});
}

} // namespace tipring
