#include "sip/stun_setup.h"

#include "runtime/log.h"

#include <ifaddrs.h>
#include <memory>
#include <netdb.h>

namespace tipring {
namespace {

constexpr std::size_t longest_name = 511;

int port_in(std::string_view name, int default_port) {
    const std::string_view digits = text_after(name, ':');
    const bool is_number = contains(name, ":") && digits.find_first_not_of("0123456789") == digits.npos;
    return is_number ? to_int(digits) : default_port;
}

std::optional<in_addr> outward_address(const ifaddrs& interface) {
    if (!interface.ifa_addr || interface.ifa_addr->sa_family != AF_INET)
        return std::nullopt;
    const in_addr address = reinterpret_cast<const sockaddr_in*>(interface.ifa_addr)->sin_addr;
    return ntohl(address.s_addr) >> 24 == IN_LOOPBACKNET ? std::nullopt : std::optional{address};
}

std::string integrity_digits() { return to_hex(as_bytes(stun_integrity_text)); }

} // namespace

std::optional<sockaddr_in> stunParseHostName(std::string_view name, int default_port) {
    name = name.substr(0, longest_name);
    const int port = port_in(name, default_port);
    if (port < 1024 || port >= 0xFFFF)
        return std::nullopt;
    log_flush();
    const hostent* host = gethostbyname(std::string{text_before(name, ':')}.c_str());
    if (!host) {
        log_stderr("error was %d\n", errno);
        return std::nullopt;
    }
    return make_sockaddr_in(*reinterpret_cast<const in_addr*>(host->h_addr_list[0]), port);
}

std::optional<sockaddr_in> stunParseServerName(std::string_view name) {
    return stunParseHostName(name, default_stun_port);
}

std::vector<in_addr> stunFindLocalInterfaces(std::size_t limit) {
    ifaddrs* first = nullptr;
    if (getifaddrs(&first) != 0)
        return {};
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> interfaces{first, freeifaddrs};
    std::vector<in_addr> addresses;
    for (const ifaddrs* interface = first; interface && addresses.size() < limit; interface = interface->ifa_next)
        if (const auto address = outward_address(*interface))
            addresses.push_back(*address);
    return addresses;
}

std::uint64_t stunGetSystemTimeSecs() { return static_cast<std::uint64_t>(wall_seconds()); }

std::string stunCreateUserName(const sockaddr_in& source) {
    const auto now = static_cast<std::uint32_t>(stunGetSystemTimeSecs());
    return format("%08x:%08x:%08x:", ntohl(source.sin_addr.s_addr), stunRand(), now) + integrity_digits();
}

std::string stunCreatePassword(std::string_view) { return integrity_digits(); }

stun_credentials stunGetUserNameAndPassword(const sockaddr_in& source) {
    const std::string username = stunCreateUserName(source);
    return {username, stunCreatePassword(username)};
}

} // namespace tipring
