// Responses. The caller adds what a response needs beyond the headers that come from its request.
#pragma once

#include "model/app.h"

namespace tipring {

const char* get_reason(int status);

sip_message build_response_msg(const osip_message_t& request, const phone& phone, int status);

/// A redirection to the account's forward number.
sip_message build_3xx_msg(const osip_message_t& request, const alias& account, int status);

/// Gives the To this tag, unless the request had one.
void add_to_tag(osip_message_t& response, std::string_view tag = osip_call_id_new_random());

} // namespace tipring
