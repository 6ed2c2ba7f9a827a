// What an account sends besides REGISTER: the OPTIONS keep-alive, the message-waiting subscription, and the text
// messages and read notices of the user interface.
#pragma once

#include "model/app.h"

namespace tipring {

/// Arms itself again.
void alias_options_timer(alias& account);

/// Starts the subscription of every account.
void group_subscriber(group& group);
void alias_subscriber_timer(alias& account);

/// `text` is the target, a line end, and the message.
bool alias_message(line& line, std::string_view text);

/// `text` is the target, a blank, and the id of the message that was read.
bool alias_notify(line& line, std::string_view text);

/// Takes a leading "#1", "#2" ... off the text, and gives it as 0, 1 ...
std::optional<int> take_selection(std::string& text);

} // namespace tipring
