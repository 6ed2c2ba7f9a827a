// The peer's re-INVITE, with which it holds us, resumes, refreshes the session or switches to fax; and the ACK that
// completes an INVITE of the peer's.
#pragma once

#include "model/app.h"

namespace tipring {

/// Answers with 100 and 200, or gives the status that the caller is to refuse it with.
int reinvite_process(call& call, osip_transaction_t& transaction, const osip_message_t& invite);

/// The ACK of our 200 starts media that had to wait for it. False when it is to go on to the stack.
bool transport_process_ack(phone& phone, const osip_message_t& ack);

} // namespace tipring
