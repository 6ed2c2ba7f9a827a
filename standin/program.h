// What the two stand-in programs share: their output, their line argument, and waiting until a signal ends them.
#pragma once

#include "runtime/net.h"

namespace tipring::standin {

/// Makes the output line-buffered, and has the signals that end a program noted, so that it can clean up first.
void begin_program();

bool interrupted();
bool is_readable(int fd);

/// Waits until one of the descriptors is readable, the deadline passes or the program is interrupted.
void wait_readable(const std::vector<int>& descriptors, std::optional<instant> deadline = std::nullopt);

/// On standard output with status 0 if it was asked for, else on standard error with status 2.
[[noreturn]] void exit_with_usage(const char* usage, bool asked_for);

/// The line's index, which may follow the options; 0 without one, and none when anything else follows them.
std::optional<int> line_index_argument(int argc, char** argv);

} // namespace tipring::standin
