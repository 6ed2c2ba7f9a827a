// What the answers to our SUBSCRIBE, REFER and BYE lead to.
#pragma once

#include "model/app.h"

namespace tipring {

void subscribe_accepted(phone& phone, osip_transaction_t& transaction, const osip_message_t& response);
void subscribe_refused(phone& phone, const osip_transaction_t& transaction, const osip_message_t& response);
void subscribe_transaction_ended(phone& phone, const osip_transaction_t& transaction);

/// `message` is the final response or, after a time-out, the REFER itself.
void refer_ended(phone& phone, const osip_message_t& message, bool accepted);
void refer_refused(phone& phone, const osip_transaction_t& transaction, const osip_message_t& response);

void bye_refused(phone& phone, const osip_transaction_t& transaction, const osip_message_t& response);

} // namespace tipring
