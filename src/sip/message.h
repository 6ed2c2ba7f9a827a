// Reading and writing the fields of a SIP message. A field that is missing reads as the empty text, and no text
// that is written can end its header early.
#pragma once

#include "sip/headers.h"
#include "sip/uri.h"

namespace tipring {

// Reading a message

bool is_response(const osip_message_t& message);

/// The method of a request, or of the request that a response answers.
ztext method_of(const osip_message_t& message);
ztext cseq_of(const osip_message_t& message);
std::string call_id_of(const osip_message_t& message);

/// The first header of this name, long or compact, among those that the library keeps as text.
std::optional<ztext> find_header(const osip_message_t& message, std::string_view name);

/// Whether the Content-Type is this "type/subtype", ignoring case and parameters.
bool has_content_type(const osip_message_t& message, std::string_view type);
bool is_multipart(const osip_message_t& message);

/// The first body, which may hold zero bytes; of a multipart body, the content of its first part.
std::optional<std::string_view> body_of(const osip_message_t& message);

/// The Accept entry at this position as "type/subtype".
std::optional<std::string> accept_of(const osip_message_t& message, int position);

/// The first Alert-Info value.
std::optional<std::string> alert_info_of(const osip_message_t& message);

/// The first Contact; null also when it has no URI, as "*" has not.
const osip_contact_t* contact_of(const osip_message_t& message);

// Writing a message

sip_message new_request(std::string_view method);
sip_message new_response(int status, std::string_view reason);

/// Sets the body with its Content-Type and Content-Length.
void set_body(osip_message_t& message, std::string_view content_type, std::string_view body);

/// Appends exactly these bytes as a body, and touches no header.
bool osip_message_set_body2(osip_message_t& message, std::string_view bytes);
void set_content_length(osip_message_t& message, std::size_t length);
void remove_bodies(osip_message_t& message);

void set_request_uri(osip_message_t& request, sip_uri uri);
void set_from(osip_message_t& message, sip_address from);
void set_to(osip_message_t& message, sip_address to);

/// Copies To, From and Call-ID.
void copy_parties(const osip_message_t& source, osip_message_t& message);

/// Appends copies of the Route or Record-Route values of one list to another.
void copy_routes(const osip_list_t& source, osip_list_t& destination);

/// Puts a Route in front of the message's others.
bool push_route(osip_message_t& message, ztext route);

/// Copies every Via, in order.
void vias_copy(const osip_message_t& request, osip_message_t& response);
void copy_top_via(const osip_message_t& source, osip_message_t& message);
void record_routes_copy(const osip_message_t& request, osip_message_t& response);

/// The branch parameter of the Via; empty without one.
ztext branch_of(const osip_via_t& via);

/// Of the top Via; empty from a peer that sets none.
ztext top_branch(const osip_message_t& message);

/// Whether the message has all that a transaction needs: Via, Call-ID, CSeq, From and To with URIs and a value on any
/// tag, for a request its method and Request-URI, and for a response a status from 100 to 699.
bool is_complete(const osip_message_t& message);

/// The event that makes a transaction send the message. Null when the library refuses.
sip_event outgoing_event(sip_message message);

} // namespace tipring
