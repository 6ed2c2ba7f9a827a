// Reads the small text files that settings come from.
#pragma once

#include "runtime/text.h"

#include <optional>

namespace tipring {

/// The whole file; none, with errno set, when it cannot be read.
std::optional<std::string> read_text_file(ztext path);

} // namespace tipring
