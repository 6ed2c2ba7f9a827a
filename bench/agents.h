// The daemon and its two references, each started and ready for requests, and the loads that they are put under.
#pragma once

#include "peer.h"
#include "process.h"

namespace tipring::bench {

struct agent : process {
    agent(std::vector<std::string> command, int sip_port) : process(std::move(command)), port(sip_port) {}
    int port;
};

struct echo_loop : agent {
    explicit echo_loop(peer& far_end);
};

/// Registered, and connected to its gateway.
struct tipringd : agent {
    explicit tipringd(peer& far_end, std::string option = "", int sip_port = 5064);
};

/// Registered. It answers calls by itself.
struct baresip : agent {
    explicit baresip(peer& far_end);
};

struct cost {
    int asked = 0;
    int answered = 0;
    nanoseconds cpu{};

    /// For each that was answered.
    double microseconds() const { return static_cast<double>(cpu.count()) / 1000 / answered; }
};

// The agents take turns request by request, so that whatever else the machine does weighs on all alike.

/// After each request `meanwhile` is told how many have been sent. It must not wait.
std::vector<cost> send_options(peer& far_end, std::vector<const agent*> agents, int count, int each_second,
                               const std::function<void(int)>& meanwhile = {});

/// A call counts when its INVITE and its BYE have both got 200.
std::vector<cost> place_calls(peer& far_end, std::vector<const agent*> agents, int count, int each_second);

} // namespace tipring::bench
