// The one way in which anything is said to a user interface.
#pragma once

#include "model/group.h"

namespace tipring {

using ui_texts = std::initializer_list<std::string_view>;

/// Queues the text with a NUL after it, or prints it when the line's user interface is the console.
void line_ui_cmd(line& line, std::string_view text);
void line_ui_cmd(line& line, ui_texts texts);

/// To every line of the group.
void group_ui_cmd(group& group, std::string_view text);

} // namespace tipring
