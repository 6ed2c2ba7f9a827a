// The commands of a user interface. They are the same in all dialects, and none is ever answered.
#pragma once

#include "model/line.h"

namespace tipring {

/// Carries out one command. A text that is none is dial input.
void line_ui_input(line& line, std::string_view received);

} // namespace tipring
