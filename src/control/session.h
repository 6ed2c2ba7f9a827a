// The state machine of a call transfer, as transferor and as transferee. Every session ends: by its outcome, by the
// loss of its first call, or after hearing nothing for unanswer_exp. Its release hangs up the calls that it still has.
#pragma once

#include "model/app.h"

namespace tipring {

extern const state_handle<ct_session> ct_session_state_handle;

/// Refers a pending call to `target`. When the REFER cannot be sent, the call is the first of the pending ones.
bool line_transfer_blind(call& held, const std::string& target);

/// Refers a held call to `target`, in place of our current call. The line lets go of both.
void line_transfer_attended(call& held, const std::string& target);

/// Follows a REFER that came in the call.
bool line_accept_transfer(call& first, ztext refer_to);

void ct_session_raise(ct_session& session, ct_event event);

/// Notes a sign of life that changes nothing.
void ct_session_heard(ct_session& session);

/// As transferee: the call to the target has come to nothing, and is released.
void ct_session_target_failed(ct_session& session, int status);

} // namespace tipring
