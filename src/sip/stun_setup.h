// What a STUN client or server needs besides the codec: server names, the local addresses and short-term credentials.
#pragma once

#include "sip/stun.h"

namespace tipring {

/// Resolves "host" or "host:port", and blocks meanwhile. The port must lie from 1024 to 65534.
std::optional<sockaddr_in> stunParseHostName(std::string_view name, int default_port);
std::optional<sockaddr_in> stunParseServerName(std::string_view name);

/// The IPv4 addresses of the interfaces, without those of 127.0.0.0/8.
std::vector<in_addr> stunFindLocalInterfaces(std::size_t limit);

std::uint64_t stunGetSystemTimeSecs();

struct stun_credentials {
    std::string username;
    std::string password;
};

std::string stunCreateUserName(const sockaddr_in& source);

/// The same for every user, as no key enters it.
std::string stunCreatePassword(std::string_view username);

stun_credentials stunGetUserNameAndPassword(const sockaddr_in& source);

} // namespace tipring
