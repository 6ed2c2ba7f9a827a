#include "process.h"

#include "rig/files.h"

#include <csignal>
#include <err.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tipring::bench {
namespace {

[[noreturn]] void become(std::vector<std::string>& command) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        dup2(nowhere, fd);
    std::vector<char*> arguments;
    for (std::string& word : command)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    execvp(arguments[0], arguments.data());
    _exit(127);
}

} // namespace

process::process(std::vector<std::string> command) : name_(command.front()), id_(fork()) {
    if (id_ < 0)
        give_up("cannot start " + name_);
    if (id_ == 0)
        become(command);
}

process::~process() {
    kill(id_, SIGKILL);
    waitpid(id_, nullptr, 0);
}

nanoseconds process::cpu_time() const {
    clockid_t clock{};
    timespec used{};
    if (clock_getcpuclockid(id_, &clock) != 0 || clock_gettime(clock, &used) != 0)
        give_up("cannot read the CPU time of " + name_);
    return seconds{used.tv_sec} + nanoseconds{used.tv_nsec};
}

void process::await_sleep() const {
    const instant deadline = monotonic_now() + 20s;
    while (!contains(test::read_file(format("/proc/%d/stat", id_)), ") S "))
        if (monotonic_now() > deadline)
            give_up(name_ + " does not come to rest");
}

int process::count(const char* file, const std::string& label) const {
    const std::string text = test::read_file(format("/proc/%d/%s", id_, file));
    const std::size_t place = text.find('\n' + label);
    if (place == std::string::npos)
        give_up(name_ + " has ended");
    return to_int(text_from(text, place + 1 + label.size()));
}

void give_up(const std::string& why) { errx(2, "%s", why.c_str()); }

} // namespace tipring::bench
