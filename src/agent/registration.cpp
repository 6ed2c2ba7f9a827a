#include "agent/registration.h"

#include "agent/account_services.h"
#include "agent/send.h"
#include "agent/sipmsg/account_requests.h"
#include "agent/sipmsg/auth.h"
#include "model/lifetime.h"
#include "model/ui.h"
#include "runtime/log.h"

namespace tipring {
namespace {

/// Each kind is an answer kept, or one computed for the challenge kept.
void add_credentials(osip_message_t& request, contact& number) {
    if (!copy_www_auth(request, number.credentials) && number.www_challenge)
        add_www_auth(request, number, *number.www_challenge, digest_uri::server, &number.credentials);
    if (!copy_proxy_auth(request, number.credentials) && number.proxy_challenge)
        add_proxy_auth(request, number, *number.proxy_challenge, digest_uri::server, &number.credentials);
    if (!gi_auth_mode)
        contact_forget_challenges(number);
}

void alias_register_send(alias& account, contact& number) {
    number.registration_started = true;
    sip_message request = build_register_msg(number);
    if (!request) {
        LOG("build registration message error!");
        return;
    }
    add_credentials(*request, number);
    number.register_transaction = phone_send_request(phone_of(account), std::move(request));
    LOG("alias addr:%p reg_trans addr:%p, digits:%s server:%s", static_cast<void*>(&account),
        static_cast<void*>(number.register_transaction), number.dial_digits.c_str(), account.server.c_str());
}

/// Gives up the REGISTERs that are under way: their answers would be taken for those of the next ones.
void clear_alias_reg_trans(alias& account, bool unregistering) {
    alias_stop_registering(account);
    for (contact& number : account.numbers) {
        contact_forget_register(number);
        number.unregistering = unregistering;
    }
}

void register_without_server(alias& account) {
    group& group = group_of(account);
    account.state = REG_OK;
    if (gi_mul_svr)
        group_ui_cmd(group, format("SVRD%d", account.i_id));
    else if (gi_mul_num)
        for (const contact& number : account.numbers)
            group_ui_cmd(group, format("SVRD%d", contact_ui_id(number)));
    if (gi_mul_svr || gi_mul_num)
        group_change_state(group, LNE_CONNECT);
}

void register_primary_account(group& group) {
    alias& account = *group.accounts.first();
    account.requested_expiry = account.expiry;
    if (account.expiry != 0) {
        ktimer_set(account, 0ms, alias_register_timer);
    } else {
        account.state = REG_OK;
        group_ui_cmd(group, "SVRD");
        group_change_state(group, LNE_CONNECT);
    }
    if (gi_reg_mode)
        ktimer_set(account, 1s, alias_options_timer);
}

} // namespace

void group_register(group& group) {
    if (gi_p2p == P2P_IN_USE)
        return;
    if (!gi_mul_svr)
        return register_primary_account(group);
    for (alias& account : group.accounts)
        alias_register(account);
}

void alias_register(alias& account) {
    clear_alias_reg_trans(account, false);
    if (alias_never_registers(account))
        return register_without_server(account);
    if (account.state == REG_UNREGISTERING)
        account.state = REG_NONE;
    if (gi_mul_svr && !account.registration_started)
        group_ui_cmd(group_of(account), format("RSIP%d", account.i_id));
    account.registration_started = true;
    account.requested_expiry = account.expiry;
    ktimer_set(account, 0ms, alias_register_timer);
}

void alias_unregister(alias& account) {
    clear_alias_reg_trans(account, true);
    account.state = REG_UNREGISTERING;
    account.requested_expiry = 0;
    ktimer_set(account, 0ms, alias_register_timer);
}

void alias_register_timer(alias& account) {
    for (contact& number : account.numbers) {
        if (account.state == REG_UNREGISTERING && !number.unregistering)
            continue;
        if (gi_mul_num && !number.registration_started)
            group_ui_cmd(group_of(account), format("RSIP%d", contact_ui_id(number)));
        alias_register_send(account, number);
    }
}

void contact_register_timer(contact& number) { alias_register_send(account_of(number), number); }

void alias_stop_registering(alias& account) {
    alias_cancel_register_timers(account);
    for (contact& number : account.numbers)
        if (number.register_transaction)
            phone_trans_finish(phone_of(account), *number.register_transaction);
}

void alias_cancel_register_timers(alias& account) {
    ktimer_reset(account, alias_register_timer);
    for (contact& number : account.numbers)
        ktimer_reset(number, contact_register_timer);
}

} // namespace tipring
