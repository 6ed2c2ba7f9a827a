// The settings that start-up reads before anything else: the SIP timers from the configuration store, and the command
// line, which goes partly into the settings and partly into a record for the configuration loader.
#pragma once

#include "relay/servers.h"

namespace tipring {

struct number_config {
    ztext dial_digits; // empty: there is no such number
    ztext display_name;
    ztext login;
    ztext password;
    ztext gw_prefix;
};

constexpr int numbers_per_account = 4;

/// Its texts point into the argument vector. An empty one was not given.
struct cmd_config {
    ztext server;
    ztext domain;
    ztext proxy;
    ztext outbound_proxy;
    ztext stun_server;
    ztext port_forward;
    ztext local_port;
    ztext agent;
    ztext trunk_gateways;
    ztext mwi;

    std::array<number_config, numbers_per_account> numbers;
    ztext forward_number;
    ztext forward_type;
    ztext expiry;
    ztext subscribe_expiry;

    ztext ui; // patterns, in which %d stands for the line's index
    ztext mg;

    relay_config relay;
};

void set_osip_default_value();

/// Skips options that it does not know. False when an option lacks its argument.
bool parse_cmd(int argc, char** argv, cmd_config& config);

} // namespace tipring
