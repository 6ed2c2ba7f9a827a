// A program under measurement, with its output sent to /dev/null, and what the kernel has counted for it.
#pragma once

#include "runtime/clock.h"
#include "runtime/text.h"

#include <sys/types.h>

namespace tipring::bench {

using std::chrono::nanoseconds;

class process {
public:
    explicit process(std::vector<std::string> command);
    process(const process&) = delete;
    process& operator=(const process&) = delete;
    ~process();

    /// Of all its threads, in user mode and in the kernel. While it runs, the count can be a clock tick behind.
    nanoseconds cpu_time() const;
    void await_sleep() const;

    // In bytes
    double resident() const { return 1024.0 * count("status", "VmRSS:"); }
    double peak_resident() const { return 1024.0 * count("status", "VmHWM:"); }
    double proportional_set() const { return 1024.0 * count("smaps_rollup", "Pss:"); }

    /// How often it has gone to sleep.
    int sleeps() const { return count("status", "voluntary_ctxt_switches:"); }

private:
    int count(const char* file, const std::string& label) const;

    std::string name_;
    pid_t id_;
};

/// Ends the run, when there is nothing true to report.
[[noreturn]] void give_up(const std::string& why);

} // namespace tipring::bench
