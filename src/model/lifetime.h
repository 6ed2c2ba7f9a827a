// How calls and transactions begin and end. Each has one way out, which empties every slot that points at it and
// keeps its memory for a little longer, so that a handler further up the stack never reads freed memory.
#pragma once

#include "model/phone.h"

namespace tipring {

/// A call of the line that is as yet neither current nor pending.
call& call_create(line& line, call_phase phase);

/// Sends nothing. Closes the call's gateway session and cancels its timers. Harmless when repeated.
void call_destroy(call& call);

/// Closes the call's gateway session, if it has one.
void call_close_media(call& call);

/// Takes the transaction out of the stack and queues it for phone_trans_remove. Harmless when repeated.
void phone_trans_finish(phone& phone, osip_transaction_t& transaction);

/// Frees the oldest finished transaction.
void phone_trans_remove(phone& phone);

} // namespace tipring
