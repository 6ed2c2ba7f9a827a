// Starting and stopping the registration of accounts. What the answers lead to is in callback/register_outcome.h.
#pragma once

#include "model/app.h"

namespace tipring {

/// At start-up: the group's first account, or with gi_mul_svr all of them.
void group_register(group& group);

void alias_register(alias& account);
void alias_unregister(alias& account);

/// Timers that send a REGISTER for every number of an account, and for one number.
void alias_register_timer(alias& account);
void contact_register_timer(contact& number);

/// Gives up every REGISTER of the account, those under way as well as those yet to be sent: no answer to them, nor
/// the lack of one, counts any longer.
void alias_stop_registering(alias& account);

/// Cancels every REGISTER of the account that is yet to be sent.
void alias_cancel_register_timers(alias& account);

/// The number by which the user interface knows a number with gi_mul_num.
inline int contact_ui_id(const contact& number) { return number.index + 2; }

} // namespace tipring
