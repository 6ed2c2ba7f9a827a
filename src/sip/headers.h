// The header lines of a message: which of them the library keeps in fields of their own, and their order on the wire.
#pragma once

#include "sip/handles.h"

namespace tipring {

/// Adds a header of any name; those that the library models go to their own fields. A value that the library cannot
/// read adds nothing, which is_complete notices where it matters.
void add_header(osip_message_t& message, ztext name, std::string_view value);

/// Appends every header line but Content-Length, from the fields as they are now.
void append_headers(std::string& text, const osip_message_t& message, bool omit_route);

} // namespace tipring
