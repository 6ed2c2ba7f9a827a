// Reading and writing session descriptions. A field that is missing reads as the empty text.
#pragma once

#include "sip/handles.h"

#include <optional>

namespace tipring {

/// Null when the text is not a session description, or is built to be slow to parse.
sip_sdp parse_sdp(std::string_view text);

/// Empty when the description cannot be written.
std::string to_text(const sdp_message_t& sdp);
sip_sdp clone(const sdp_message_t& sdp);

items<sdp_media_t> medias_of(const sdp_message_t& sdp);
items<sdp_attribute_t> attributes_of(const sdp_media_t& media);

/// The payload texts of the m= line, in order.
std::vector<ztext> payloads_of(const sdp_media_t& media);

/// The port of the m= line, read as a decimal number. One that is no port number reads as 0, which refuses the media:
/// sending to what is left of it once cut to 16 bits would send the stream to a port that the peer never named.
int media_port(const sdp_media_t& media);

/// Media and attribute names are compared ignoring case.
bool is_media(const sdp_media_t& media, std::string_view name);
bool is_attribute(const sdp_attribute_t& attribute, std::string_view name);
sdp_media_t* find_media(const sdp_message_t& sdp, std::string_view name);
std::optional<ztext> find_attribute(const sdp_media_t& media, std::string_view name);

/// The address of the session's own c= line.
ztext session_address(const sdp_message_t& sdp);

/// The address of the media's c= line, else of the session's; empty unless it is IPv4.
ztext media_address(const sdp_message_t& sdp, const sdp_media_t& media);

/// The method of the k= line of the first media; none without one.
std::optional<ztext> first_key_method(const sdp_message_t& sdp);

/// A description with "v=0" and "t=0 0" and nothing else.
sip_sdp new_sdp();

/// Sets the o= line, with `id` as both session id and version, the s= line and the session's c= line.
void set_session(sdp_message_t& sdp, std::string_view user, std::string_view id, std::string_view name,
                 std::string_view address);
void set_session_address(sdp_message_t& sdp, std::string_view address);

sdp_media_t& add_media_line(sdp_message_t& sdp, std::string_view name, int port, std::string_view protocol);
void remove_media_line(sdp_message_t& sdp, int position);
void add_payload(sdp_media_t& media, std::string_view payload);

/// An empty value gives an attribute without one.
void add_attribute(sdp_media_t& media, std::string_view name, std::string_view value = {});
void remove_attributes(sdp_media_t& media, std::string_view name);

/// Sets the k= line of the first media, if there is one, to a method without key data.
void set_first_key_method(sdp_message_t& sdp, std::string_view method);

} // namespace tipring
