// The account of a run. It goes into the daemon's log, each line behind a mark, and so outlasts a crash.
#pragma once

#include "runtime/log.h"

#include <string>

namespace tipring::test {

constexpr const char* story_mark = "\n## ";

inline void tell(const std::string& what) { log_stderr("%s%s\n", story_mark, what.c_str()); }

} // namespace tipring::test
