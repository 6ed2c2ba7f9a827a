// Measures the daemon as a whole process beside its references, and prints each figure with its limit. The arguments
// name the groups of figures; without any, all are measured. The status is 1 when a limit is missed.
#include "hostile.h"
#include "rig/files.h"
#include "rig/sandbox.h"
#include "runtime/settings.h"
#include "table.h"

#include <filesystem>

namespace tipring::bench {
namespace {

constexpr double megabyte = 1e6;

/// Two runs of the same load differ by about this much.
constexpr double noise = 1.05;

double ratio(const cost& ours, const cost& theirs) { return ours.microseconds() / theirs.microseconds(); }

std::string against(const cost& ours, const cost& theirs, const char* name) {
    return format("%.1f us against %s's %.1f us", ours.microseconds(), name, theirs.microseconds());
}

/// A datagram may be lost while the machine does something else.
void print_answered(ztext figure, const cost& ours, ztext beside = "") {
    print_row(figure, format("%d of %d", ours.answered, ours.asked), "99 %", ours.answered >= 0.99 * ours.asked,
              beside);
}

void measure_size(peer&) {
    const std::string command = "strip -o /tmp/stripped '" + test::build_path("tipringd") + "'";
    if (std::system(command.c_str()) != 0)
        give_up("cannot strip tipringd");
    print_row("stripped binary", static_cast<double>(std::filesystem::file_size("/tmp/stripped")) / 1000, 600, "KB");
}

/// Once the REGISTER's transaction has ended, the keep-alive is the only timer that falls due.
void measure_idle(peer& far_end) {
    constexpr int keepalives = 2;
    const baresip other{far_end};
    const tipringd daemon{far_end};
    far_end.serve_until(monotonic_now() + 6s);
    const int ours = daemon.sleeps(), theirs = other.sleeps();
    far_end.serve_until(monotonic_now() + keepalives * keepalive_exp);
    print_row("idle and registered: PSS", daemon.proportional_set() / megabyte, 3.3, "MB",
              format("baresip %.2f MB; ours with all shared pages %.2f MB", other.proportional_set() / megabyte,
                     daemon.resident() / megabyte));
    print_row(format("  wake-ups in %d keep-alive intervals", keepalives), daemon.sleeps() - ours, keepalives, "",
              format("baresip %d", other.sleeps() - theirs));
}

/// It cannot keep up, and so is measured alone.
std::string options_of_baresip(peer& far_end) {
    const baresip other{far_end};
    const double before = other.resident();
    const cost theirs = send_options(far_end, {&other}, 20'000, 2000).front();
    return format("baresip %d, at %.0f us each and %.0f MB more", theirs.answered, theirs.microseconds(),
                  (other.resident() - before) / megabyte);
}

/// The call is set up and ended between the requests, which never pause for it.
void flood(peer& far_end, const agent& daemon) {
    const request invite{"INVITE", daemon.port};

    const auto call = [&](int sent) {
        if (sent == 50'000)
            far_end.send(invite);

        if (sent == 60'000)
            far_end.send(far_end.bye_for(invite));
    };
    print_answered("100,000 more at 5,000 a second: answered",
                   send_options(far_end, {&daemon}, 100'000, 5000, call).front());
    const bool connected = far_end.reply_to(invite).is_ok && far_end.reply_to(far_end.bye_for(invite)).is_ok;
    print_row("  a call placed meanwhile", connected ? "connects" : "fails", "connects", connected);
    far_end.hang_up();
}

void measure_options(peer& far_end) {
    const std::string theirs = options_of_baresip(far_end);
    const echo_loop echo{far_end};
    const tipringd daemon{far_end};
    const double at_start = daemon.resident();

    const auto first = send_options(far_end, {&daemon, &echo}, 20'000, 2000);
    print_answered("20,000 OPTIONS at 2,000 a second: answered", first[0], theirs);
    print_row("  CPU for each", ratio(first[0], first[1]), 3, "x echo", against(first[0], first[1], "echo"));

    flood(far_end, daemon);
    const tipringd fresh{far_end, "", daemon.port + 1};
    const auto again = send_options(far_end, {&daemon, &fresh}, 20'000, 2000);
    print_answered("the first 20,000 again: answered", again[0], format("a fresh daemon %d", again[1].answered));
    print_row("  CPU for each (5 % allowed for noise)", ratio(again[0], again[1]), noise, "x fresh",
              against(again[0], again[1], "a fresh daemon"));
    print_row("  more memory than at the start", (daemon.resident() - at_start) / megabyte, 4, "MB");
}

void measure_calls(peer& far_end) {
    const baresip other{far_end};
    const tipringd daemon{far_end};
    const auto costs = place_calls(far_end, {&daemon, &other}, 500, 50);
    if (costs[1].answered < costs[1].asked)
        give_up(format("baresip took only %d calls", costs[1].answered));
    print_answered("500 incoming calls at 50 a second: taken", costs[0]);
    print_row("  CPU for each, INVITE to BYE", ratio(costs[0], costs[1]), 0.75, "x baresip",
              against(costs[0], costs[1], "baresip"));
}

void measure_datagrams(peer& far_end) {
    for (const auto& [method, option] : {std::pair{"OPTIONS", ""}, {"INVITE", ""}, {"OPTIONS", "--spam"}}) {
        const tipringd daemon{far_end, option};
        const double at_start = daemon.resident();
        const worst_datagram worst = send_hostile(far_end, daemon, method);
        print_row(format("worst datagram: %s %s", method, option), worst.cpu / 1.0ms, 20, "ms", worst.shape);
        print_row("  highest single reading", format("%.3Lg ms", worst.highest_reading / 1.0ms));
        print_row("  more memory at the peak of them all",
                  format("%.3g MB", (daemon.peak_resident() - at_start) / megabyte));
    }
}

struct group {
    std::string_view name;
    void (*measure)(peer&);
};

constexpr group groups[] = {
    {"options", measure_options}, {"calls", measure_calls}, {"datagrams", measure_datagrams},
    {"idle", measure_idle},       {"size", measure_size},
};

int run(const std::vector<std::string_view>& wanted) {
    for (const std::string_view name : wanted)
        if (std::ranges::count(groups, name, &group::name) == 0)
            give_up("the groups are options, calls, datagrams, idle and size");
    test::enter_sandbox();
    setenv("TIPRING_SYSCFG", "/dev/null", 1);
    print_heading();
    for (const group& each : groups)
        if (peer far_end; wanted.empty() || std::ranges::count(wanted, each.name))
            each.measure(far_end);
    return all_limits_reached() ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace
} // namespace tipring::bench

int main(int argc, char** argv) { return tipring::bench::run({argv + 1, argv + argc}); }
