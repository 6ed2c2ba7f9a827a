#include "agents.h"

#include "rig/files.h"

#include <sys/prctl.h>

namespace tipring::bench {
namespace {

constexpr int echo_port = 5062;

constexpr int baresip_port = 5070;

constexpr const char* baresip_config = R"(poll_method epoll
sip_listen 127.0.0.1:%d
net_interface 127.0.0.1
audio_player aubridge,out
audio_source aubridge,in
audio_alert aubridge,alert
rtp_ports 20000-29999
module_path /usr/lib/baresip/modules
module g711.so
module aubridge.so
module_tmp account.so
module_app menu.so
)";

std::string baresip_folder() {
    test::write_file("/tmp/baresip/config", format(baresip_config, baresip_port));
    test::write_file("/tmp/baresip/accounts", "<sip:201@127.0.0.1>;answermode=auto;regint=3600\n");
    return "/tmp/baresip";
}

void await_registration(peer& far_end, const std::string& name) {
    const int before = far_end.registrations;
    if (!far_end.serve_until([&] { return far_end.registrations > before; }, 20s))
        give_up(name + " did not register");
}

/// Keeps an even rate. After a hold-up it does not catch up in a burst, which would be cheaper to serve.
class pace {
public:
    explicit pace(std::size_t each_second) : interval_(nanoseconds{1s} / each_second) { prctl(PR_SET_TIMERSLACK, 1); }

    void wait(peer& far_end) {
        next_ = std::max(next_ + interval_, monotonic_now() - interval_);
        far_end.serve_until(next_);
    }

private:
    nanoseconds interval_;
    instant next_ = monotonic_now();
};

/// The CPU time that each agent spends on `load`, which says how many of its requests each has answered.
std::vector<cost> measure(const std::vector<const agent*>& agents, int count, auto load) {
    std::vector<cost> costs;
    for (const agent* each : agents)
        costs.push_back({count, 0, -each->cpu_time()});
    load(costs);
    for (std::size_t index = 0; index < agents.size(); ++index)
        costs[index].cpu += agents[index]->cpu_time();
    return costs;
}

bool place_call(peer& far_end, int port) {
    const request invite{"INVITE", port};
    const bool completed = far_end.succeeds(invite) && far_end.succeeds(far_end.bye_for(invite));
    far_end.hang_up();
    return completed;
}

} // namespace

echo_loop::echo_loop(peer& far_end) : agent({test::build_path("bench-echo"), std::to_string(echo_port)}, echo_port) {
    if (!far_end.serve_until([&] { return far_end.succeeds({"OPTIONS", port}, 100ms); }, 20s))
        give_up("the echo loop does not answer");
}

tipringd::tipringd(peer& far_end, std::string option, int sip_port)
    : agent({test::build_path("tipringd"), "-s", "127.0.0.1", "-u", "201", "-p", "secret", "-e", "3600", "--lport",
             std::to_string(sip_port), std::move(option)},
            sip_port) {
    await_registration(far_end, "tipringd");
    const int connections = far_end.gateway.connection_count() + 2; // it connects a second after its start
    if (!far_end.serve_until([&] { return far_end.gateway.connection_count() == connections; }, 20s))
        give_up("tipringd did not connect to its gateway");
    far_end.serve_until(monotonic_now() + 200ms);
}

baresip::baresip(peer& far_end) : agent({"baresip", "-4", "-f", baresip_folder()}, baresip_port) {
    await_registration(far_end, "baresip");
    far_end.serve_until(monotonic_now() + 200ms);
}

std::vector<cost> send_options(peer& far_end, std::vector<const agent*> agents, int count, int each_second,
                               const std::function<void(int)>& meanwhile) {
    return measure(agents, count, [&](std::vector<cost>& costs) {
        std::vector<request> sent;
        sent.reserve(count * agents.size());
        for (pace rate{each_second * agents.size()}; sent.size() < count * agents.size(); rate.wait(far_end)) {
            far_end.send(sent.emplace_back("OPTIONS", agents[sent.size() % agents.size()]->port));
            if (meanwhile)
                meanwhile(static_cast<int>(sent.size()));
        }
        far_end.serve_until(monotonic_now() + 500ms);
        for (std::size_t index = 0; index < sent.size(); ++index)
            costs[index % agents.size()].answered += far_end.reply_to(sent[index]).is_ok;
    });
}

std::vector<cost> place_calls(peer& far_end, std::vector<const agent*> agents, int count, int each_second) {
    return measure(agents, count, [&](std::vector<cost>& costs) {
        pace rate{each_second * agents.size()};
        const instant deadline = monotonic_now() + 60s;
        for (int call = 0; call < count && monotonic_now() < deadline; ++call)
            for (std::size_t index = 0; index < agents.size(); ++index, rate.wait(far_end))
                costs[index].answered += place_call(far_end, agents[index]->port);
    });
}

} // namespace tipring::bench
