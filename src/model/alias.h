// One SIP account: a server with up to four numbers that register there, where its calls are forwarded, who may call
// it, and the state of its registration and of its message-waiting subscription.
#pragma once

#include "model/contact.h"
#include "runtime/clock.h"
#include "runtime/klist.h"
#include "sip/rfc3264.h"

namespace tipring {

enum registration_state { REG_NONE = 0, REG_OK = 1, REG_UNREGISTERING = 3 };

enum forward_type : int { FWD_NONE = 0, FWD_ALWAYS = 1, FWD_BUSY = 2, FWD_NOANSWER = 3, FWD_BUSY_NOANSWER = 4 };

/// How often in a row a request is sent again with credentials.
constexpr int max_challenges = 5;

struct subscription {
    int expiry = 3600;
    int failures = 0;
    int challenges = 0;
    std::string local_tag = osip_call_id_new_random();
    std::string remote_tag;
    osip_transaction_t* transaction = nullptr;
};

/// A BYE that is under way. Its call is gone, so what a challenge to it needs is kept here.
struct bye_in_progress {
    osip_transaction_t* transaction;
    contact* number;
    int challenges;
};

struct alias : obj_header {
    static constexpr const char* type_name = "alias";
    explicit alias(obj_header& group) : obj_header(type_name, &group) {}

    int i_id = 0;
    owning_klist<contact> numbers;     // never empty once configured
    contact* default_number = nullptr; // of the latest call

    std::string server;
    std::string proxy; // the host behind a bare dialled number
    std::string home_domain;
    std::optional<std::string> s_outbound_proxy; // none when not configured at all
    klist<std::string> trunk_gateways;           // when there are any, only they may call
    forward_type forward = FWD_NONE;
    std::string forward_number;
    bool call_waiting = false;
    codec_context codecs; // with gi_alias_codec

    registration_state state = REG_NONE;
    bool registration_started = false;
    int expiry = 0; // seconds: as configured, then as granted; 0 sends no REGISTER
    int requested_expiry = 0;
    int minimum_expiry = 0;

    subscription mwi;
    klist<bye_in_progress> byes;
    osip_transaction_t* invite_transaction = nullptr; // the one that it started last
};

bool alias_search_by_dial_digits(const alias& account, std::string_view dial_digits);
bool alias_gw_prefix_cmp2(const alias& account, std::string_view user);

/// Whether the number is the account's, and its calls are forwarded in some case.
bool alias_forward_cmp(const alias& account, std::string_view dial_digits);
bool alias_id_cmp(const alias& account, int id);
bool alias_transaction_cmp(const alias& account, const osip_transaction_t& transaction);
bool alias_inv_transaction_cmp(const alias& account, const osip_transaction_t& transaction);
bool alias_subtrans_cmp(const alias& account, const osip_transaction_t& transaction);
bool alias_bye_transaction_cmp(const alias& account, const osip_transaction_t& transaction);

bye_in_progress* alias_find_bye(const alias& account, const osip_transaction_t& transaction);
contact* alias_get_contact_by_id(const alias& account, int index);

/// The digits of the account's first number.
const std::string& get_dial_digits(const alias& account);

/// True for an account that works without a registrar.
bool alias_never_registers(const alias& account);

/// Whether a trunk-gateway entry admits a sender "a.b.c.d:port". An entry that ends in a dot is a wildcard; any other
/// names a whole address, with or without its port.
bool trunk_gw_cmp(std::string_view entry, std::string_view sender);

} // namespace tipring
