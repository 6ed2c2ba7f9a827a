// Placing calls: the one that the user dials, the one that a transfer asks for, and either again with credentials.
#pragma once

#include "model/app.h"

namespace tipring {

enum class invite_result { sent, no_account, failed };

/// Starts a call as the line's current one. A leading '_' in `dialled` hides our number and becomes a blank; a
/// leading "#1", "#2" ... selects the account or number, where there is a choice, and is taken off.
invite_result phone_invite(line& line, std::string& dialled);

/// Follows a 302: the new current call is from the same number as the ended one, and hides our number if that did.
call* phone_redirect(const call& redirected, std::string_view target);

/// As transferee, calls the target that `first` was referred to. The new call is in none of the line's slots yet.
call* phone_transfer_invite(call& first, ztext refer_to);

/// Answers a challenge to the call's INVITE.
bool phone_invite_with_auth(call& call, const osip_transaction_t& challenged, const osip_message_t& response);

/// Reads an address, with or without "sip:". A bare number becomes that user at `host`; an address in angle brackets
/// must name a host of its own.
sip_address parse_target(std::string_view text, const std::string& host);

/// The account's number that a message of ours, or the response to one, is from; or null.
contact* get_contact_from_msg(const osip_message_t& message, const alias& account);

/// With the vos cipher, takes the call's reference value from its INVITE.
void get_vos_key(const osip_message_t& invite, call& call);

} // namespace tipring
