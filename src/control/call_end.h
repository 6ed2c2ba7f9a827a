// A call ends for a reason other than the user's hand. Wherever the call stands, on whichever line state and in
// whichever mode, these release it and see to it that the line follows.
#pragma once

#include "model/app.h"

namespace tipring {

/// An answered or incoming call is over, and nothing more is to be sent in it.
void line_call_ended(call& call);

/// The same, when it is we who end it.
void line_drop_call(call& call);

/// Drops a call on the next turn when the gateway has lost its session, as it does when it restarts: such a call
/// could never be heard. True when it does.
bool line_drop_if_unheard(call& call);

/// The line's outgoing call has come to nothing, with this status if there was one.
void line_call_failed(call& call, int status);

/// Our re-INVITE has failed in a way that ends the call.
void line_reinvite_failed(call& call);

} // namespace tipring
