// simulation FIRST_SEED [LAST_SEED]: random use for each seed, in a process of its own, since the settings are globals.
// A seed that fails is shown with its steps; one that is run alone, with its whole log.
#include "rig/sandbox.h"
#include "simulation/simulation.h"
#include "simulation/story.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace tipring::test {
namespace {

constexpr int steps_per_seed = 4000;
constexpr std::size_t shown_log_size = 6000;

// Passing is not status 0, with which the daemon might leave half-way.
constexpr int passed_status = 76;

dice daemon_dice{0};

[[noreturn]] void run_here(unsigned seed, reach& reached) {
    enter_sandbox();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    daemon_dice = dice{~seed};
    simulate(seed, steps_per_seed, reached);
    log_exit(passed_status); // by exit(), where the leak check runs
}

int run_apart(unsigned seed, reach& reached) {
    captured_output().cut_to(0);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0)
        run_here(seed, reached);
    int status = 0;
    const bool ended = child > 0 && retry_on_eintr([&] { return waitpid(child, &status, 0); }) > 0;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : EXIT_FAILURE;
}

void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void show_steps(std::string_view log) {
    const std::string_view mark = story_mark;
    for (std::size_t at = 0; (at = log.find(mark, at)) != std::string_view::npos;) {
        at += mark.size();
        print(log.substr(at, log.find('\n', at) - at + 1));
    }
    print("---- the end of the log ----\n");
    print(log.substr(log.size() - std::min(log.size(), shown_log_size)));
}

void show_states(const std::string& heading, std::uint32_t states) {
    print(heading);
    for (int state = 0; state < 32; ++state)
        print(states >> state & 1 ? format(" %d", state) : "");
    print("\n");
}

bool run_seeds(unsigned first, unsigned last) {
    reach& reached =
        *static_cast<reach*>(mmap(nullptr, sizeof(reach), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    unsigned failed = 0;
    for (unsigned seed = first; seed <= last; ++seed) {
        const int status = run_apart(seed, reached);
        if (status == no_sandbox_status)
            return false;
        if (first == last)
            print(captured_output().text_from(0));
        else if (status != passed_status)
            show_steps(captured_output().text_from(0));
        if (status != passed_status) {
            std::printf("\nSeed %u failed. To run it again: simulation %u\n", seed, seed);
            ++failed;
        }
    }
    for (int mode = 0; mode < mode_count; ++mode)
        show_states(format("Line states in mode %d:", mode), reached.line_states[mode]);
    show_states("Transfer states:", reached.transfer_states);
    std::printf("Seeds %u to %u, %d steps each: %u failed\n", first, last, steps_per_seed, failed);
    return failed == 0;
}

} // namespace
} // namespace tipring::test

/// The daemon's tags and branches follow from the seed too.
extern "C" ssize_t getrandom(void* buffer, size_t size, unsigned) {
    for (std::uint8_t& byte : std::span{static_cast<std::uint8_t*>(buffer), size})
        byte = static_cast<std::uint8_t>(tipring::test::daemon_dice.below(256));
    return static_cast<ssize_t>(size);
}

/// For speed. ASAN_OPTIONS=malloc_context_size=30 brings back the whole stacks of allocations.
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=2:quarantine_size_mb=4:max_malloc_fill_size=256";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

int main(int argc, char** argv) {
    using namespace tipring;
    if (argc < 2 || argc > 3) {
        std::fputs("usage: simulation FIRST_SEED [LAST_SEED]\n", stderr);
        return 2;
    }
    setenv("TZ", "UTC", 1);
    return test::run_seeds(to_unsigned(argv[1]), to_unsigned(argv[argc - 1])) ? EXIT_SUCCESS : EXIT_FAILURE;
}
