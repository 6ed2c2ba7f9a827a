// Start-up's walk over the configured relay servers, until one of them binds.
#pragma once

#include "relay/relay.h"

namespace tipring {

struct relay_config {
    std::string servers; // "host" or "host:port", separated by commas
    int port = 0;        // for a server that names none
    std::optional<std::string> user, password;
    bool encrypt = false, udp_ext1 = false, bind_ext1 = false;
};

struct relay_walk_result {
    std::unique_ptr<relay> handle; // bound; null when the walk failed
    bool no_socket = false;        // it failed for want of a socket, which is logged, and not because of the servers
};

/// Blocks while it resolves names and talks to servers.
relay_walk_result relay_walk_servers(const relay_config& config);

} // namespace tipring
