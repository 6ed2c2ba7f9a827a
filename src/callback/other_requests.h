// Requests that need no call: OPTIONS, REGISTER, NOTIFY, MESSAGE, and those that we do not serve. Each gets its final
// response at once, as the stack would keep an unanswered one for ever.
#pragma once

#include "model/app.h"

namespace tipring {

void nist_options_received(app& app, osip_transaction_t& transaction, osip_message_t& request);
void nist_register_received(app& app, osip_transaction_t& transaction, osip_message_t& request);
void nist_notify_received(app& app, osip_transaction_t& transaction, osip_message_t& request);
void nist_subscribe_received(app& app, osip_transaction_t& transaction, osip_message_t& request);

/// The library counts REFER and MESSAGE among the unknown methods.
void nist_unknown_request_received(app& app, osip_transaction_t& transaction, osip_message_t& request);

} // namespace tipring
