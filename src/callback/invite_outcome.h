// The responses to our INVITEs and re-INVITEs, turned into events of the line or of a transfer session. Every final
// response settles its call, and every 2xx is acknowledged.
#pragma once

#include "model/app.h"

namespace tipring {

void ict_status_1xx_received(app& app, osip_transaction_t& transaction, osip_message_t& response);
void ict_status_2xx_received(app& app, osip_transaction_t& transaction, osip_message_t& response);
void ict_status_3xx_received(app& app, osip_transaction_t& transaction, osip_message_t& response);
void ict_status_4xx_received(app& app, osip_transaction_t& transaction, osip_message_t& response);
void ict_status_err_received(app& app, osip_transaction_t& transaction, osip_message_t& response);

/// If a call still waits for the transaction, no final response has come.
void invite_transaction_ended(phone& phone, const osip_transaction_t& transaction);

} // namespace tipring
