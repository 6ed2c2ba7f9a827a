// Addresses that are needed at once, and so may cost a blocking lookup.
#pragma once

#include "model/app.h"

namespace tipring {

/// The address of a host that is dotted or in the resolver's cache.
std::optional<in_addr> known_address(const phone& phone, ztext host);

/// Whether a message for the host goes to one peer that this IPv4 host can reach. A name not yet looked up may.
bool names_one_peer(const phone& phone, ztext host);

/// The same, else the answer of the name servers within `limit`.
std::optional<in_addr> find_address(phone& phone, ztext host, seconds limit);

/// The address of "host" or "host:port" within 5 s; failing that, the known one of the account's proxy.
std::optional<in_addr> sdp_c_addr_resolver(phone& phone, std::string_view host, const alias* account);

} // namespace tipring
