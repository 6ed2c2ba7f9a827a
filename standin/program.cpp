#include "standin/program.h"

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace tipring::standin {
namespace {

/// Readable from the first ending signal on, since nothing takes the signal off it.
unique_fd signals;

} // namespace

void begin_program() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    sigset_t ending;
    sigemptyset(&ending);
    for (const int number : {SIGHUP, SIGINT, SIGPIPE, SIGTERM})
        sigaddset(&ending, number);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    signals = unique_fd{signalfd(-1, &ending, SFD_CLOEXEC)};
}

bool is_readable(int fd) { return wait_for(fd, POLLIN, monotonic_now()) > 0; }

bool interrupted() { return is_readable(signals.get()); }

void wait_readable(const std::vector<int>& descriptors, std::optional<instant> deadline) {
    std::vector<pollfd> slots{{signals.get(), POLLIN, 0}};
    for (const int fd : descriptors)
        slots.push_back({fd, POLLIN, 0});
    poll(slots.data(), slots.size(), deadline ? poll_timeout(time_until(*deadline)) : -1);
}

void exit_with_usage(const char* usage, bool asked_for) {
    std::fputs(usage, asked_for ? stdout : stderr);
    std::exit(asked_for ? EXIT_SUCCESS : 2);
}

std::optional<int> line_index_argument(int argc, char** argv) {
    if (optind == argc)
        return 0;
    const int index = to_int(argv[optind]);
    return optind + 1 == argc && std::to_string(index) == argv[optind] ? std::optional{index} : std::nullopt;
}

} // namespace tipring::standin
