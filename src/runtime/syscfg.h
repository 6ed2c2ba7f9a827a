// The device's configuration store: a text file of KEY=value lines and # comments, named by the environment variable
// TIPRING_SYSCFG, by default /etc/tipring/syscfg.
#pragma once

#include "runtime/text.h"

#include <optional>

namespace tipring {

/// Reads the file, in place of what was read before. What is wrong with it is logged, and the rest is used.
void syscfg_load();

/// The value of a key, which may be empty; none when the key is not set.
std::optional<ztext> getsyscfg(std::string_view key);

/// The value from the source that gi_syscfg_type selects; none when that is the command line.
std::optional<ztext> getcfg(ztext key);

} // namespace tipring
