// What the answers to a REGISTER, or the lack of one, mean for the account and its lines.
#pragma once

#include "model/app.h"

namespace tipring {

void register_accepted(phone& phone, osip_transaction_t& transaction, const osip_message_t& response);
void register_refused(phone& phone, osip_transaction_t& transaction, const osip_message_t& response);

/// The transaction is over without either of the two above having settled it.
void register_transaction_ended(phone& phone, const osip_transaction_t& transaction);

/// The expiry that a response grants: its Expires, else that of our Contact, the one at our address or, when none is
/// there, the first on our port. With gi_exp_mode, at most `cap`.
std::optional<int> get_expires_in_response(const phone& phone, const osip_message_t& response, int cap);

/// Whether a refresh can be timed by this expiry.
bool is_usable_expiry(int expiry);

/// Has the group's registration renewed at once, as its server seems to be gone.
void register_again_after_timeout(group& group);

} // namespace tipring
