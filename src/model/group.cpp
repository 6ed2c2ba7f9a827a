#include "model/group.h"

#include "sip/dialog.h"

namespace tipring {
namespace {

bool line_search_replaces(const call& call, std::string_view replaces) {
    return call.phase == call_phase::answered && dialog_match_replaces(call.dialog.get(), replaces);
}

bool is_registered(const alias& account) { return account.state == REG_OK; }

} // namespace

void group_change_state(group& group, line_event event) {
    for (line& line : group.lines)
        line_change_state(line, event);
}

bool group_search_by_alias(const group& group, std::string_view dial_digits) {
    return group.accounts.search(alias_search_by_dial_digits, dial_digits);
}

bool contact_idle(const contact& number) {
    return obj_find_parent<group>(number)->lines.search(line_search_idle) ||
           obj_find_parent<alias>(number)->call_waiting;
}

bool contact_gw_prefix_cmp(const contact& number, std::string_view user) {
    return contact_gw_prefix_cmp2(number, user) && contact_idle(number);
}

bool alias_gw_prefix_cmp(const alias& account, std::string_view user) {
    return account.numbers.search(contact_gw_prefix_cmp, user);
}

bool group_gw_prefix_cmp(const group& group, std::string_view user) {
    return group.accounts.search(alias_gw_prefix_cmp, user);
}

bool group_gw_prefix_cmp2(const group& group, std::string_view user) {
    return group.accounts.search(alias_gw_prefix_cmp2, user);
}

contact& get_contact_by_dial_digits(const alias& account, std::string_view dial_digits) {
    contact* number = account.numbers.search(contact_cmp, dial_digits);
    if (!number)
        number = account.numbers.search(contact_gw_prefix_cmp, dial_digits);
    return number ? *number : *account.numbers.first();
}

alias* group_get_alias_by_id(const group& group, int id) { return group.accounts.search(alias_id_cmp, id); }

alias* get_alias_by_id(const group& group, int selection) { return group_get_alias_by_id(group, selection + 2); }

alias* get_registered_alias(const group& group) {
    alias* account = group.accounts.search(is_registered);
    return !account && gi_p2p == P2P_IN_USE ? group.accounts.first() : account;
}

int alias_registered_count(const group& group) {
    int count = 0;
    for (const alias& account : group.accounts)
        count += is_registered(account);
    return count;
}

call* group_search_call_by_replaces(const group& group, std::string_view replaces) {
    for (const line& line : group.lines)
        if (call* call = line.calls.search(line_search_replaces, replaces))
            return call;
    return nullptr;
}

} // namespace tipring
