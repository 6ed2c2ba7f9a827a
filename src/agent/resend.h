// What the transaction layer leaves to its user around a 2xx to an INVITE: sending it (and the 180) again until the
// ACK comes, acknowledging a repeated 2xx again, and knowing a repeated INVITE.
#pragma once

#include "agent/call_ops.h"
#include "model/app.h"

namespace tipring {

invite_key key_of(const osip_message_t& message);

/// Tells of a response that was sent to an INVITE, as `text`. A final one ends the re-sending of the 180.
void resend_note_response(phone& phone, const osip_message_t& response, std::string text, const hop& destination);

/// Stops re-sending the 180 to the INVITE that `message` is or answers.
void resend_stop_ringing(phone& phone, const osip_message_t& message);

/// Stops re-sending what the ACK acknowledges. True when that was a 200.
bool resend_acknowledged(phone& phone, const osip_message_t& ack);

/// Drops the records of both lists whose time is over.
void resend_purge(phone& phone);

/// Sends an ACK, and keeps it for repeats of its 2xx.
void rerecv_send_ack(phone& phone, sip_message ack);

/// Keeps an INVITE that was answered.
void rerecv_note_invite(phone& phone, const osip_message_t& invite);

/// Sends the ACK again if the response was acknowledged lately, and says so.
bool rerecv_repeat_ack(phone& phone, const osip_message_t& response);

/// Whether we lately acknowledged another party's answer to the INVITE that this response answers.
bool rerecv_is_fork(const phone& phone, const osip_message_t& response);

/// Keeps the key of an INVITE of ours whose transaction ended before any final response.
void rerecv_note_unanswered_invite(phone& phone, const osip_message_t& invite);

/// What the INVITE that the response answers was, if it is such an INVITE: a first one, or one sent in a dialog.
std::optional<answer_to> rerecv_unanswered_invite(const phone& phone, const osip_message_t& response);

/// Whether an INVITE with this text was answered lately.
bool rerecv_knows_invite(const phone& phone, std::string_view text);

} // namespace tipring
