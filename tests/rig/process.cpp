/*
 * Runs another program as a child in a process group of its own, with its input on a socket and
 * its output in a memory file that the test can read at any time. The constructor forks, and the
 * child turns into the program; the waits then look at the output and the child's state again and
 * again until a limit. An ended child stays a zombie until stop() has signalled its group, and is
 * reaped after that.
 */
#include "rig/process.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>

namespace tipring::test {
namespace {

[[noreturn]] void become(std::vector<std::string>& command, std::vector<std::string>& environment) {
    // The setting survives execvp(), so the program gets SIGTERM even when the test dies without
    // running a destructor.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // putenv() keeps the pointer itself, so the strings must live until execvp() has copied them.
    for (std::string& setting : environment)
        putenv(setting.data());
    std::vector<char*> arguments;
    for (std::string& word : command)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    execvp(arguments[0], arguments.data());
    std::perror(arguments[0]);
    // Leaves without running the exit handlers or flushing the stdio buffers that fork() copied
    // from the test. 127 is also what a shell returns for a command it cannot find.
    _exit(127);
}

} // namespace

process::process(std::vector<std::string> command, std::vector<std::string> environment) : name_(command.at(0)) {
    int ends[2] = {-1, -1};
    // Without SOCK_CLOEXEC the program would inherit the test's end of its own input, and
    // close_input() would never give it an end of file. The copies that dup2() makes lose the flag
    // and stay open.
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    const unique_fd its_input{ends[0]};
    input_ = unique_fd{ends[1]};
    id_ = fork();
    if (id_ < 0) {
        std::perror("fork");
        std::abort();
    }
    setpgid(id_, 0); // in both processes, so that the group exists whichever runs first
    if (id_ > 0)
        return;
    dup2(its_input.get(), STDIN_FILENO);
    dup2(output_.fd(), STDOUT_FILENO);
    dup2(output_.fd(), STDERR_FILENO);
    become(command, environment);
}

process::~process() {
    stop();
    if (testing::Test::HasFailure() || std::uncaught_exceptions() > 0)
        std::printf("---- output of %s ----\n%s\n", name_.c_str(), output().c_str());
}

bool process::wait_for_output(std::string_view piece, milliseconds limit) {
    const auto find = [&] { return output_.text_from(static_cast<off_t>(seen_)).find(piece); };
    wait_until([&] { return find() != std::string::npos || has_ended(); }, limit);
    // Searched once more, because the last output may arrive between a failed search and the check
    // that sees the program ended.
    const std::size_t place = find();
    if (place == std::string::npos)
        return false;
    // The place counts from seen_: with seen_ at 10, a piece of 4 characters found at 3 moves it
    // to 17.
    seen_ += place + piece.size();
    return true;
}

std::optional<int> process::wait_for_exit(milliseconds limit) {
    wait_until([this] { return has_ended(); }, limit);
    return status_;
}

void process::write_input(std::string_view text) {
    EXPECT_EQ(send(input_.get(), text.data(), text.size(), MSG_NOSIGNAL), std::ssize(text)) << name_;
}

void process::stop() {
    if (id_ < 0)
        return;
    // A negative id addresses the whole process group.
    kill(-id_, SIGTERM);
    wait_for_exit(2s);
    // Sent even if the program has ended, since processes that it started may live on in its
    // group.
    kill(-id_, SIGKILL);
    wait_for_exit();
    waitpid(std::exchange(id_, -1), nullptr, 0);
}

/// Leaves the process unreaped, so that its id is not given to another before stop() has used it.
bool process::has_ended() {
    siginfo_t end{};
    // While the program runs, WNOHANG leaves si_pid at 0. An exit with 3 gives 3; an end by
    // SIGTERM, signal 15, gives 143.
    if (!status_ && waitid(P_PID, id_, &end, WEXITED | WNOHANG | WNOWAIT) == 0 && end.si_pid != 0)
        status_ = end.si_code == CLD_EXITED ? end.si_status : 128 + end.si_status;
    return status_.has_value();
}

bool is_installed(std::string_view program) {
    for (std::string_view folders = ztext{getenv("PATH")}; !folders.empty();)
        if (access((std::string{next_field(folders, ':')} + "/" + std::string{program}).c_str(), X_OK) == 0)
            return true;
    return false;
}

bool wait_until(const std::function<bool()>& condition, milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

bool wait_for_port(std::string_view protocol, int port) {
    // The kernel's table shows ports in hexadecimal, local end first: port 53 gives ":0035
    // 00000000:0000", a socket with no remote end.
    const std::string unconnected = format(":%04X 00000000:0000", port);
    return wait_until([&] { return contains(read_file("/proc/self/net/" + std::string{protocol}), unconnected); });
}

} // namespace tipring::test
