// An incoming INVITE: a new call gets its line, its gateway session and its provisional responses here. The final
// answer is the line's to give.
#pragma once

#include "model/app.h"

namespace tipring {

void ist_invite_received(app& app, osip_transaction_t& transaction, osip_message_t& invite);

/// If a call still rings or waits in the transaction, its caller can no longer be reached.
void incoming_invite_ended(phone& phone, const osip_transaction_t& transaction);

} // namespace tipring
