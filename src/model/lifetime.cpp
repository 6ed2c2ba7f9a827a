#include "model/lifetime.h"

#include "model/app.h"
#include "model/ui.h"
#include "runtime/log.h"

namespace tipring {
namespace {

/// Empties the slot when it points at `leaving`, and says whether it did.
template <class T>
bool forget(T*& slot, const T& leaving) {
    if (slot != &leaving)
        return false;
    slot = nullptr;
    return true;
}

void leave_sessions(line& line, const call& call) {
    for (ct_session& session : line.ct_sessions) {
        forget(session.second_call, call);
        if (forget(session.first_call, call))
            ktimer_set(session, 0ms, session.on_first_call_lost);
    }
}

void forget_transaction(line& line, const osip_transaction_t& transaction) {
    for (call& call : line.calls) {
        if (forget(call.invite_transaction, transaction))
            LOG("remove call's inv trans!");
        if (forget(call.reinvite_transaction, transaction))
            LOG("remove call's reinv trans!");
    }
}

void forget_transaction(alias& account, const osip_transaction_t& transaction) {
    forget(account.invite_transaction, transaction);
    forget(account.mwi.transaction, transaction);
    account.byes.remove_all([&](const bye_in_progress& bye) { return bye.transaction == &transaction; });
    for (contact& number : account.numbers)
        forget(number.register_transaction, transaction);
}

} // namespace

call& call_create(line& line, call_phase phase) {
    line_ui_cmd(line, "T_OB_DTMF 0");
    ++line.calls_made;
    return line.calls.push_back(obj_create<call>(line, phase));
}

void call_destroy(call& call) {
    line& line = line_of(call);
    if (!line.calls.contains(call))
        return;
    line_let_go(line, call);
    leave_sessions(line, call);
    ktimer_reset_all(call);
    call_close_media(call);
    call.phase = call_phase::ended;
    call.invite_transaction = call.reinvite_transaction = nullptr;
    if (call.number)
        --call.number->active_calls;
    line.rpid.reset();
    line.flash_flag = false;
    phone_of(line).ended_calls.push_back(line.calls.remove_get(call));
}

void call_close_media(call& call) {
    if (call.session_id == no_session)
        return;
    LOG("call close media");
    line_of(call).gateway.client->close_session(std::exchange(call.session_id, no_session));
}

void phone_trans_finish(phone& phone, osip_transaction_t& transaction) {
    if (!phone.stack.remove(transaction))
        return;
    for (group& group : phone.groups) {
        for (line& line : group.lines)
            forget_transaction(line, transaction);
        for (alias& account : group.accounts)
            forget_transaction(account, transaction);
    }
    ktimer_reset_all(app_of(phone).timers, &transaction);
    phone.invites_to_cancel.remove(transaction);
    phone.finished_transactions.push_back(finished_transaction{&transaction});
}

void phone_trans_remove(phone& phone) {
    if (!phone.finished_transactions.empty())
        phone.finished_transactions.pop();
}

} // namespace tipring
