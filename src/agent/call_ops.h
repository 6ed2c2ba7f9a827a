// Answering and ending calls.
#pragma once

#include "model/app.h"

namespace tipring {

/// A response to the INVITE of an incoming call, with the dialog's tag and our Contact.
sip_message build_call_response(const call& call, const osip_message_t& invite, int status,
                                const alias* contact_account);

/// Answers an incoming call with 200, and starts its media unless that must wait for the ACK.
void phone_connect(call& call);

/// Answers it with another status. After a final one the caller destroys the call.
void phone_unanswer(call& call, int status);

/// Redirects an INVITE to the account's forward number.
void forward_process(osip_transaction_t& transaction, const alias& account);

/// Acknowledges the 2xx that the call has received, unless that is done.
void phone_ack(call& call);

/// Ends the call towards its peer in the way that its phase allows: with CANCEL, 486 or BYE. The call is left for the
/// caller to record and destroy.
void phone_hang_up(call& call);

/// phone_hang_up and call_destroy, under the names of their two usual outcomes. The call is gone whatever fails.
void phone_bye(call& call);
inline void phone_cancel(call& call) { phone_bye(call); }

/// Answers a challenge to a BYE, whose call is gone.
void phone_bye_with_auth(alias& account, const osip_transaction_t& challenged, const osip_message_t& response);

enum class answer_to { first_invite, reinvite };

/// Acknowledges a 2xx that no call waits for, in the dialog of the call that has it, if one does. Another dialog that a
/// first INVITE's has made is ended with BYE, unless a flood has many BYEs under way already; that of a re-INVITE has
/// had its BYE.
void phone_dismiss_answer(phone& phone, const osip_message_t& response, answer_to request);

/// Sends the CANCEL that waited for the first provisional response to this INVITE. False when none waited.
bool phone_cancel_on_progress(phone& phone, const osip_transaction_t& invite_transaction);

/// Makes the transaction end after `limit` at the latest.
void phone_limit_transaction(phone& phone, osip_transaction_t& transaction, milliseconds limit);

} // namespace tipring
