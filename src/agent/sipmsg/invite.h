// The requests that set a call up or change it: INVITE, re-INVITE, ACK and CANCEL. The caller adds any body.
#pragma once

#include "model/app.h"

namespace tipring {

/// The first INVITE of a call. With a `challenge`, the one that answers it, which keeps that one's Call-ID and From.
sip_message build_invite_msg(call& call, const osip_to_t& target, const osip_message_t* challenge = nullptr);

/// The first has a Remote-Party-ID when the line holds a caller identity; the second, for a challenge, never has.
sip_message build_reinvite_msg(call& call);
sip_message build_reinvite_msg2(call& call);

sip_message build_ack_msg(call& call);
sip_message build_cancel_msg(const call& call);
sip_message build_cancel_msg(const phone& phone, const osip_transaction_t& invite_transaction);

} // namespace tipring
