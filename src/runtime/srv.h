// Finds a domain's SIP servers through its DNS SRV records. Every lookup here blocks.
#pragma once

#include "runtime/net.h"

namespace tipring {

struct srv_record {
    std::string name;
    in_addr address; // 255.255.255.255 unless the answer brought an A record for the name
    int port;
    int priority;
};

/// Up to 16 targets from the last lookup, best first. Of a malformed answer, those that came before the flaw.
extern std::vector<srv_record> SRV_RECORD;

/// The best target for "_sip._udp"; none when the domain has none or the answer is malformed.
std::optional<sockaddr_in> getsrvadr(ztext domain);

/// The same for any service.
std::optional<sockaddr_in> getsrvaddress(ztext domain, ztext service);

std::optional<sockaddr_in> get_primary_server();
std::optional<sockaddr_in> get_secondary_server();

/// Whether the text begins with four groups of one to three digits, with dots between them.
bool is_ip(std::string_view name);

/// The address of a dotted text, or of a host name as the system's resolver knows it.
std::optional<in_addr> getaddress(ztext name);

} // namespace tipring
