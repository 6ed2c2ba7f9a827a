// Other programs: the daemon's real binary and the real peers. They run in the test's namespaces, on real time.
#pragma once

#include "rig/files.h"
#include "rig/memory_file.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

/// Skips the test unless the program is installed. Where the environment variable CI is set, a skip is a failure.
#define REQUIRE_PEER(program)                                                                                          \
    if (!::tipring::test::is_installed(program))                                                                       \
    GTEST_SKIP() << (program) << " is not installed; scripts/test --peers installs it"

namespace tipring::test {

/// How long another program may take to do what a test waits for.
constexpr seconds patience = 20s;

class process {
public:
    /// The program is looked for in PATH. Each of `environment` is "NAME=value", and adds to the test's own.
    explicit process(std::vector<std::string> command, std::vector<std::string> environment = {});
    process(const process&) = delete;
    process& operator=(const process&) = delete;

    /// Stops it, and shows its output if the test has failed.
    ~process();

    pid_t id() const { return id_; }

    /// What it has written to standard output and standard error so far.
    std::string output() const { return output_.text_from(0); }

    /// Waits until `piece` is in its output, after the piece that was last waited for.
    bool wait_for_output(std::string_view piece, milliseconds limit = patience);

    /// Its exit status, or 128 plus the signal that ended it; none while it runs.
    std::optional<int> wait_for_exit(milliseconds limit = patience);

    void write_input(std::string_view text);
    void close_input() { input_ = {}; }

    /// Ends it and the processes that it started.
    void stop();

private:
    bool has_ended();

    std::string name_;
    memory_file output_;
    std::size_t seen_ = 0;
    unique_fd input_;
    pid_t id_ = -1;
    std::optional<int> status_;
};

bool is_installed(std::string_view program);

/// Waits for something that another program brings about.
bool wait_until(const std::function<bool()>& condition, milliseconds limit = patience);

/// Waits until a program has bound the port. The protocol is "udp" or "tcp".
bool wait_for_port(std::string_view protocol, int port);

/// The full path of a real peer's configuration, such as "dnsmasq.conf".
inline std::string peer_config(const std::string& name) { return source_path("tests/peers/config/" + name); }

} // namespace tipring::test
