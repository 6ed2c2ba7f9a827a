// What the phone does inside an answered call: re-INVITEs, REFER, DTMF and the flash INFO.
#pragma once

#include "model/app.h"

namespace tipring {

/// Switches the call's channel as the kind of re-INVITE needs, and sends that; while the call's previous re-INVITE
/// is unanswered, it is only noted, in place of any noted before.
bool phone_reinvite(call& call, reinvite_kind kind);

/// Sends the re-INVITE noted while the previous one was unanswered, as the call stands now, if the call goes on.
void phone_send_next_reinvite(call& call);

/// Answers a challenge to the call's re-INVITE.
bool phone_reinvite_with_auth(call& call, const osip_message_t& response);

/// Takes a call whose switch to T.38 came to nothing back to its voice description. False when it had none under way.
bool call_return_to_voice(call& call);

/// Asks the call's peer to call `target`, in place of the call `replaced` if that is given. A `request_host` sends
/// the REFER there instead of to the peer.
bool phone_refer(call& call, std::string target, const tipring::call* replaced = nullptr, ztext request_host = {});

/// Answers a challenge to the call's REFER, unless it has had too many.
bool phone_refer_with_auth(call& call, const osip_message_t& challenged, const osip_message_t& response);

/// Sends the first of `keys` by the call's DTMF method.
bool phone_dtmf(call& call, std::string_view keys);

bool phone_flashhook(call& call);

} // namespace tipring
