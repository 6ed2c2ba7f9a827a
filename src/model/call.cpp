/*
 * Matches calls to SIP messages, transactions and numbers, and keeps the record of when a call was
 * answered. Dialog matching is left to the dialog functions, and transactions are compared by
 * address.
 */
#include "model/call.h"

#include "runtime/log.h"
#include "sip/dialog.h"

namespace tipring {
namespace {

// A call without such a transaction has null here and never matches, as the other side is a
// reference.
bool matches(const call& call, const osip_transaction_t* own, const osip_transaction_t& transaction) {
    if (own != &transaction)
        return false;
    LOG("match a call %p to %p", static_cast<const void*>(&call), static_cast<const void*>(own));
    return true;
}

} // namespace

bool call_dialog_uas_cmp(const call& call, const osip_message_t& request) {
    return dialog_match_as_uas(call.dialog.get(), request);
}

bool call_dialog_uac_cmp(const call& call, const osip_message_t& message) {
    return dialog_match_as_uac(call.dialog.get(), message);
}

bool call_search_inv_trans_cmp(const call& call, const osip_transaction_t& transaction) {
    return matches(call, call.invite_transaction, transaction);
}

bool call_search_reinv_trans_cmp(const call& call, const osip_transaction_t& transaction) {
    return matches(call, call.reinvite_transaction, transaction);
}

bool call_contact_cmp(const call& call, const contact& number) { return call.number == &number; }

// The comparison result is clamped, so callers see just -1, 0 or 1.
int call_cmp(const call& a, const call& b) {
    return std::clamp(call_get_call_id(a).compare(call_get_call_id(b)), -1, 1);
}

ztext call_get_call_id(const call& call) { return call.dialog ? call.dialog->call_id : nullptr; }

bool call_is_incoming(const call& call) { return call.dialog && call.dialog->type == CALLEE; }

// Each use raises the number's count, so binding the same call twice would count it twice.
void call_bind(call& call, alias& account, contact& number) {
    call.account = &account;
    call.number = &number;
    ++number.active_calls;
}

// Two clocks are read: the wall clock gives the time of day, the monotonic one a base for the
// duration that clock changes cannot shift.
void call_set_answered(call& call) {
    call.phase = call_phase::answered;
    call.answer_time = wall_seconds();
    call.answered_at = monotonic_now();
}

// An answer_time of 0 marks a call never answered. Part seconds are dropped: 59.9 gives 59.
long call_duration(const call& call) {
    if (call.answer_time == 0)
        return 0;
    return static_cast<long>(std::chrono::floor<seconds>(monotonic_now() - call.answered_at).count());
}

} // namespace tipring
