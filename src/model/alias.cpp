/*
 * Tests whether an account fits a number, an id, a SIP transaction or a sender. Tests on numbers
 * search the account's contacts with a comparison function, while those on the account's own
 * transactions compare addresses, so only the very same transaction object matches.
 */
#include "model/alias.h"

#include "runtime/log.h"
#include "runtime/settings.h"

namespace tipring {

bool alias_search_by_dial_digits(const alias& account, std::string_view dial_digits) {
    return account.numbers.search(contact_cmp, dial_digits);
}

bool alias_gw_prefix_cmp2(const alias& account, std::string_view user) {
    return account.numbers.search(contact_gw_prefix_cmp2, user);
}

// A forwarding type without a target number does not count as forwarding.
bool alias_forward_cmp(const alias& account, std::string_view dial_digits) {
    return alias_search_by_dial_digits(account, dial_digits) && account.forward != FWD_NONE &&
           !account.forward_number.empty();
}

bool alias_id_cmp(const alias& account, int id) {
    LOG("lpst_alias->i_id=%d li_id=%d", account.i_id, id);
    return account.i_id == id;
}

bool alias_transaction_cmp(const alias& account, const osip_transaction_t& transaction) {
    return account.numbers.search(contact_transaction_cmp, transaction);
}

bool alias_inv_transaction_cmp(const alias& account, const osip_transaction_t& transaction) {
    return account.invite_transaction == &transaction;
}

bool alias_subtrans_cmp(const alias& account, const osip_transaction_t& transaction) {
    return account.mwi.transaction == &transaction;
}

bool alias_bye_transaction_cmp(const alias& account, const osip_transaction_t& transaction) {
    return alias_find_bye(account, transaction);
}

// The result points to the entry in the account's own list, so it must not be used once that entry
// is removed.
bye_in_progress* alias_find_bye(const alias& account, const osip_transaction_t& transaction) {
    return account.byes.search([&](const bye_in_progress& bye) { return bye.transaction == &transaction; });
}

contact* alias_get_contact_by_id(const alias& account, int index) {
    return account.numbers.search(contact_id_cmp, index);
}

// The first contact is dereferenced unchecked, so the account must already have a number.
const std::string& get_dial_digits(const alias& account) { return account.numbers.first()->dial_digits; }

bool alias_never_registers(const alias& account) { return account.expiry == 0 || gi_p2p == P2P_IN_USE; }

// "a.b.c." admits every sender that begins with it. Without the final dot nothing is compared as a
// prefix, so "a.b.c.1" does not admit "a.b.c.12:port".
bool trunk_gw_cmp(std::string_view entry, std::string_view sender) {
    return entry.ends_with('.') ? sender.starts_with(entry) : entry == sender || entry == text_before(sender, ':');
}

} // namespace tipring
