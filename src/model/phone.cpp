#include "model/phone.h"

#include "runtime/log.h"

namespace tipring {
namespace {

/// Searches one list of each group.
template <class T, class... Arguments>
T* search(const phone& phone, owning_klist<T> group::*list, const Arguments&... arguments) {
    for (const group& group : phone.groups)
        if (T* found = (group.*list).search(arguments...))
            return found;
    return nullptr;
}

alias* search_account(const phone& phone, bool (*owns)(const alias&, const osip_transaction_t&),
                      const osip_transaction_t& transaction) {
    alias* account = search(phone, &group::accounts, owns, transaction);
    if (!account)
        LOG("alias not found!");
    return account;
}

template <class Key>
call* search_call(const phone& phone, bool (*matches)(const call&, const Key&), const Key& key) {
    call* found = nullptr;
    search(phone, &group::lines,
           [&](const line& line) { return (found = line.calls.search(matches, key)) != nullptr; });
    return found;
}

call* note_current(call* found, const osip_transaction_t& transaction) {
    if (found && obj_find_parent<line>(*found)->current_call == found)
        LOG("match current call %p to %p", static_cast<void*>(found), static_cast<const void*>(&transaction));
    return found;
}

} // namespace

bool phone_has_server(const phone& phone) {
    LOG_CHECKPOINT();
    const bool found = !phone.server.empty() || !phone_first_account_server(phone).empty();
    if (found)
        LOG_CHECKPOINT();
    return found;
}

ztext phone_first_account_server(const phone& phone) {
    const alias* account = search(phone, &group::accounts, [](const alias& each) { return !each.server.empty(); });
    return account ? ztext{account->server} : ztext{};
}

void phone_keepalive(phone& phone) { phone.last_activity = monotonic_now(); }

group* phone_search_group_by_number(const phone& phone, std::string_view dial_digits) {
    return phone.groups.search(group_search_by_alias, dial_digits);
}

alias* phone_search_alias_by_number(const phone& phone, std::string_view dial_digits) {
    return search(phone, &group::accounts, alias_search_by_dial_digits, dial_digits);
}

alias* phone_search_alias_by_transaction(const phone& phone, const osip_transaction_t& transaction) {
    return search_account(phone, alias_transaction_cmp, transaction);
}

alias* phone_search_alias_by_inv_transaction(const phone& phone, const osip_transaction_t& transaction) {
    return search_account(phone, alias_inv_transaction_cmp, transaction);
}

alias* phone_search_alias_by_sub_trans(const phone& phone, const osip_transaction_t& transaction) {
    return search_account(phone, alias_subtrans_cmp, transaction);
}

alias* phone_search_alias_by_bye_transaction(const phone& phone, const osip_transaction_t& transaction) {
    return search_account(phone, alias_bye_transaction_cmp, transaction);
}

line* phone_search_line_by_transaction(const phone& phone, const osip_transaction_t& transaction) {
    return search(phone, &group::lines, line_search_trans_cmp, transaction);
}

call* phone_search_call_by_inv_trans(const phone& phone, const osip_transaction_t& transaction) {
    LOG_CHECKPOINT();
    return note_current(search_call(phone, call_search_inv_trans_cmp, transaction), transaction);
}

call* phone_search_call_by_reinv_trans(const phone& phone, const osip_transaction_t& transaction) {
    LOG_CHECKPOINT();
    call* found = note_current(search_call(phone, call_search_reinv_trans_cmp, transaction), transaction);
    if (!found || obj_find_parent<line>(*found)->current_call != found)
        LOG_CHECKPOINT(); // a pending call's, or nobody's
    return found;
}

call* phone_search_call_by_dialog_uas(const phone& phone, const osip_message_t& request) {
    return search_call(phone, call_dialog_uas_cmp, request);
}

call* phone_search_call_by_dialog_uac(const phone& phone, const osip_message_t& message) {
    return search_call(phone, call_dialog_uac_cmp, message);
}

ct_session* phone_search_ct_session_by_call(const call& call) {
    const auto& sessions = obj_find_parent<line>(call)->ct_sessions;
    ct_session* working = sessions.search(
        [&](const ct_session& each) { return each.state != CT_END && ct_session_cmp_call(each, call); });
    return working ? working : sessions.search(ct_session_cmp_call, call);
}

} // namespace tipring
