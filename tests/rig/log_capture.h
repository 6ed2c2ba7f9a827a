// Takes standard error and standard output while it lives. What it took is shown only if the test fails.
#pragma once

#include "rig/memory_file.h"

namespace tipring::test {

class log_capture {
public:
    log_capture();
    ~log_capture();

    /// Flushes the log and gives what was written since this was made or cleared.
    std::string text();

    bool contains(std::string_view piece) { return tipring::contains(text(), piece); }

    void clear();

private:
    unique_fd saved_output_{fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)};
    unique_fd saved_error_{fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)};
    off_t start_;
};

/// Where all captures write. It outlives the test's process, so that the log of a test that crashed can be shown.
memory_file& captured_output();

} // namespace tipring::test
