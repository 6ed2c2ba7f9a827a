// Between SIP messages and the bytes of a datagram: a parser that hostile input neither crashes nor stalls, and
// serialisers that can leave Route lines out, carry a binary body and keep "#" unescaped.
#pragma once

#include "sip/handles.h"

namespace tipring {

/// Once set it stays set.
void set_osip_pound_as_alphanum(bool flag);

/// Sets up the library's parser and silences its traces. Only the first call does anything.
void osip_prepare();

/// Null when the start line or a header cannot be read, or the text is built to be slow to parse. A message whose body
/// cannot be read is kept without it.
sip_message osip_message_parse(std::string_view text);

/// As osip_message_parse, but a body that cannot be read fails the message.
sip_message osip_message_parse2(std::string_view text);

/// The event for a received datagram; null when that is no complete SIP message or is built to be slow to parse.
/// A message whose body cannot be read is kept without it.
sip_event osip_parse(std::string_view datagram);

/// About how many bytes a parsed message takes whose text this is, with CRLF at the ends of its lines.
std::size_t parsed_size(std::string_view text);

/// The status of a "message/sipfrag" body; 0 when it does not begin with a status line.
int sipfrag_status(std::string_view body);

/// The whole message with its body, binary or not; empty when it cannot be written.
std::string osip_message_to_str_route(const osip_message_t& message, bool omit_route);
std::string osip_message_to_str(const osip_message_t& message);

/// The same for a message whose body is a telephone event, of which exactly 4 bytes are written. Empty when it has
/// fewer, or no Content-Length.
std::string osip_message_to_str2_route(const osip_message_t& message, bool omit_route);
std::string osip_message_to_str2(const osip_message_t& message);

} // namespace tipring
