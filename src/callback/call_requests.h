// The peer's requests inside a call, other than INVITE: CANCEL, BYE, INFO, REFER, and the NOTIFY of a transfer.
#pragma once

#include "model/app.h"

namespace tipring {

void nist_cancel_received(app& app, osip_transaction_t& transaction, osip_message_t& request);
void nist_bye_received(app& app, osip_transaction_t& transaction, osip_message_t& request);
void nist_info_received(app& app, osip_transaction_t& transaction, osip_message_t& request);

/// False when the REFER cannot be followed.
bool refer_process(phone& phone, const osip_message_t& request);

void process_notify_for_refer(phone& phone, const osip_message_t& request);

} // namespace tipring
