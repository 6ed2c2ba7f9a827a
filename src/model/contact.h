// One number of an account: the user part under which it registers, calls and is called, with its credentials, its
// counters and the state of its REGISTER.
#pragma once

#include "runtime/obj.h"
#include "sip/handles.h"

namespace tipring {

/// Credentials that a server accepted, kept to be sent again.
struct stored_credentials {
    sip_credentials www;
    sip_credentials proxy;
};

struct contact : obj_header {
    static constexpr const char* type_name = "contact";
    explicit contact(obj_header& account);

    int index = 0; // 0 to 3, as configured
    std::string dial_digits;
    std::string login;
    std::string password;
    std::string display_name;
    std::string gw_prefix; // in gateway mode, calls to users that begin with it are this number's

    std::string call_id_number; // shared by all its requests outside a dialog
    int cseq = 1;               // of those requests; both counters are raised before use
    int dialog_cseq = 1;
    int active_calls = 0;

    bool registration_started = false;
    bool unregistering = false; // until the server has answered that, or never will
    int auth_attempts = 0;
    sip_address saved_from; // of the challenged REGISTER, for the next one
    sip_challenge www_challenge;
    sip_challenge proxy_challenge;
    stored_credentials credentials;
    osip_transaction_t* register_transaction = nullptr;
};

/// A decimal random number, for tags and Call-IDs.
std::string osip_call_id_new_random();

bool contact_cmp(const contact& number, std::string_view dial_digits);
bool contact_id_cmp(const contact& number, int index);
bool contact_transaction_cmp(const contact& number, const osip_transaction_t& transaction);

/// Whether the number's gateway prefix begins `user`.
bool contact_gw_prefix_cmp2(const contact& number, std::string_view user);

void contact_forget_challenges(contact& number);

/// Ends the number's part in the REGISTER that is under way.
void contact_forget_register(contact& number);

} // namespace tipring
