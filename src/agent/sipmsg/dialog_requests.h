// The other requests inside a call: BYE, REFER, NOTIFY and INFO.
#pragma once

#include "model/app.h"

namespace tipring {

sip_message build_bye_msg(call& call);
sip_message build_bye_msg_with_auth(const osip_message_t& challenged, const osip_message_t& response,
                                    const contact& number);

/// A `request_host`, when given, is addressed in place of the peer.
sip_message build_refer_msg(call& call, const osip_to_t& target, ztext request_host);
sip_message build_refer_msg_with_auth(const osip_message_t& challenged, const osip_message_t& response, call& call);

/// An empty `sipfrag` is no body.
sip_message build_notify_msg(call& call, std::string_view event, std::string_view subscription_state,
                             std::string_view sipfrag);

sip_message build_info_msg(call& call, std::string_view content_type, std::string_view body);

} // namespace tipring
