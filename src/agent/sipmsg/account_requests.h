// The requests that an account sends outside any call.
#pragma once

#include "model/app.h"

namespace tipring {

/// A `registrar` URI, when given, takes the place of the account's server and home domain.
sip_message build_register_msg(contact& number, ztext registrar = {});

/// The first number's subscription to its own message summary.
sip_message build_subscribe_msg(alias& account, std::string_view event);
sip_message build_subscribe_msg_with_auth(const osip_message_t& challenged, const osip_message_t& response,
                                          alias& account);

sip_message build_message_msg(contact& number, std::string_view target, std::string_view text);

/// A NOTIFY outside a dialog. An empty body is none.
sip_message build_notify_msg2(contact& number, std::string_view target, std::string_view event,
                              std::string_view content_type, std::string_view body);

sip_message build_options_msg(contact& number);

} // namespace tipring
