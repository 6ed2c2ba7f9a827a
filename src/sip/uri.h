// Reading and writing URIs and the addresses that hold them. A field that is missing reads as the empty text.
#pragma once

#include "sip/handles.h"

#include <optional>

namespace tipring {

/// Whether "#" is written as it is, for servers that do not decode "%23" in a dialled number.
inline bool osip_pound_as_alphanum = false;

/// Whether the character stands unescaped in every field of a URI.
bool osip_is_alphanum(char c);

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

/// Takes out what a Request-URI may not hold: the headers and the "method" parameter of a URI that a Contact or a
/// Record-Route gave.
void strip_for_request_uri(osip_uri_t& uri);

/// The value is given as it is meant; it is escaped when the URI is written.
void add_uri_header(osip_uri_t& uri, std::string_view name, std::string_view value);

/// A user part as it must stand in the text of a URI to be read back unchanged.
std::string escape_user(std::string_view user);

std::string to_text(const osip_uri_t& uri);
std::string to_text(const osip_from_t& address);

/// The same, at the end of `text`.
void append_text(std::string& text, const osip_uri_t& uri);
void append_text(std::string& text, const osip_from_t& address);

} // namespace tipring
