// Reading and writing the fields of a SIP message. A field that is missing reads as the empty text, and no text
// that is written can end its header early.
#pragma once

#include "sip/handles.h"

#include <optional>

namespace tipring {

// URIs and addresses

/// Null unless the text is an address with a URI.
sip_address parse_address(ztext text);
sip_uri parse_uri(ztext text);

ztext user_of(const osip_uri_t* uri);
ztext host_of(const osip_uri_t* uri);
ztext port_of(const osip_uri_t* uri);
ztext user_of(const osip_from_t* address);
ztext host_of(const osip_from_t* address);
ztext tag_of(const osip_from_t* address);

/// A URI parameter, URI header or header parameter by its name, ignoring case: empty without a value, none if absent.
std::optional<ztext> find_param(const osip_list_t& params, std::string_view name);

/// Sets the tag, in place of one that is there.
void set_tag(osip_from_t& address, std::string_view tag);
void add_uri_param(osip_uri_t& uri, std::string_view name, std::string_view value);

/// The value is given as it is meant; it is escaped when the URI is written.
void add_uri_header(osip_uri_t& uri, std::string_view name, std::string_view value);

/// A user part as it must stand in the text of a URI to be read back unchanged.
std::string escape_user(std::string_view user);

std::string to_text(const osip_uri_t& uri);
std::string to_text(const osip_from_t& address);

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

/// The first body, which may hold zero bytes.
std::optional<std::string_view> body_of(const osip_message_t& message);

/// The Accept entry at this position as "type/subtype".
std::optional<std::string> accept_of(const osip_message_t& message, int position);

/// The first Alert-Info value.
std::optional<std::string> alert_info_of(const osip_message_t& message);

const osip_contact_t* contact_of(const osip_message_t& message);

// Writing a message

sip_message new_request(std::string_view method);
sip_message new_response(int status, std::string_view reason);

/// Adds a header of any name; those that the library models go to their own fields. A value that the library cannot
/// read adds nothing, which is_complete notices where it matters.
void add_header(osip_message_t& message, ztext name, std::string_view value);

/// Sets the body with its Content-Type and Content-Length.
void set_body(osip_message_t& message, std::string_view content_type, std::string_view body);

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

/// Whether the message has all that a transaction needs: Via, Call-ID, CSeq, From and To with URIs and a value on any
/// tag, and for a request its method and Request-URI.
bool is_complete(const osip_message_t& message);

} // namespace tipring
