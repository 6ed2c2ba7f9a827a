// The spam filter: it drops the BYE, CANCEL and 486 messages that carry the marks of two particular softphones.
#pragma once

#include "runtime/text.h"

namespace tipring {

/// Switches the filter off if its pattern does not compile.
void spam_filter_start();

/// Whether the filter is on and the text matches.
bool transport_spam_filter(ztext text);

} // namespace tipring
