#include "model/contact.h"

#include "runtime/random.h"

namespace tipring {

contact::contact(obj_header& account) : obj_header(type_name, &account), call_id_number(osip_call_id_new_random()) {}

std::string osip_call_id_new_random() { return std::to_string(random_u32()); }

bool contact_cmp(const contact& number, std::string_view dial_digits) { return number.dial_digits == dial_digits; }

bool contact_id_cmp(const contact& number, int index) { return number.index == index; }

bool contact_transaction_cmp(const contact& number, const osip_transaction_t& transaction) {
    return number.register_transaction == &transaction;
}

bool contact_gw_prefix_cmp2(const contact& number, std::string_view user) {
    return !number.gw_prefix.empty() && user.starts_with(number.gw_prefix);
}

void contact_forget_challenges(contact& number) {
    number.www_challenge.reset();
    number.proxy_challenge.reset();
    number.credentials = {};
}

void contact_forget_register(contact& number) {
    number.register_transaction = nullptr;
    number.auth_attempts = 0;
}

} // namespace tipring
