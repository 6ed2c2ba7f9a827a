// Where a message goes: the Route headers and Request-URI that the builders put in, and the next hop that they give.
#pragma once

#include "model/app.h"

namespace tipring {

/// Whether a user part is an address that was dialled, with dots or stars.
bool is_ipaddr(std::string_view text);

/// Whether the first Route names a strict router, for which sipmsg_get_destination rewrites the message.
bool has_strict_route(const osip_message_t& message);

/// The next hop. A response without a Route goes to `proposed`, which comes from its Via.
std::optional<hop> sipmsg_get_destination(osip_message_t& message, const hop& proposed = {});

/// Each puts a Route to an account's outbound proxy in front of the others, and is false when there is none: for the
/// given account, for that of the request's From user, and for that of the user whom the request was sent to.
bool set_route_by_alias(osip_message_t& message, const alias& account);
bool set_route(osip_message_t& request, const phone& phone);
bool set_route2(osip_message_t& response, const phone& phone, const osip_message_t& request);

void request_fill_route_from_dialog(osip_message_t& request, const osip_dialog_t& dialog);
bool request_fill_request_uri_from_dialog(const alias* account, osip_message_t& request, const osip_dialog_t& dialog);

} // namespace tipring
