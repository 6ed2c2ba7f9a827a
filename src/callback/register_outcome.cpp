#include "callback/register_outcome.h"

#include "agent/registration.h"
#include "agent/sipmsg/auth.h"
#include "control/texts.h"
#include "model/lifetime.h"
#include "runtime/log.h"
#include "sip/message.h"

#include <climits>
#include <ctime>

namespace tipring {
namespace {

contact* registering_number(const phone& phone, const osip_transaction_t& transaction) {
    const alias* account = phone_search_alias_by_transaction(phone, transaction);
    return account ? account->numbers.search(contact_transaction_cmp, transaction) : nullptr;
}

bool uses_backup_servers() { return (gi_backup_svr || gi_pmode == 2) && !gi_mul_svr; }

bool requires_login() { return gi_pmode == 2 || gi_login_logout; }

/// Our binding is the one at our address. A registrar may list the bindings of other devices of the number too, also
/// on our port, and theirs can last far longer than ours; only when none is at our host does the port alone decide.
std::optional<ztext> expires_of_our_contact(const phone& phone, const osip_message_t& response) {
    const auto or_default = [](std::string_view port) { return port.empty() ? "5060" : port; };
    const auto on_our_port = [&](const osip_contact_t& binding) {
        return or_default(port_of(binding.url)) == or_default(text_after(phone.public_address, ':'));
    };
    const items<osip_contact_t> bindings{response.contacts};
    for (const osip_contact_t& binding : bindings)
        if (on_our_port(binding) && host_of(binding.url) == text_before(phone.public_address, ':'))
            return find_param(binding.gen_params, "expires");
    for (const osip_contact_t& binding : bindings)
        if (on_our_port(binding))
            return find_param(binding.gen_params, "expires");
    return std::nullopt;
}

/// From now on the process's local time is UTC, as that of a Date header is.
void set_tz() {
    setenv("TZ", "GMT+0", 1);
    tzset();
}

void set_clock(ztext date) {
    set_tz();
    LOG("date: %s", date.c_str());
    std::tm fields{};
    if (!strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S", &fields))
        return;
    if (const timeval now{std::mktime(&fields), 0}; now.tv_sec > 0)
        settimeofday(&now, nullptr);
}

void schedule_refresh(alias& account, std::optional<int> granted) {
    const bool usable = is_usable_expiry(granted.value_or(account.expiry));
    if (granted && usable && *granted >= account.minimum_expiry)
        account.expiry = account.requested_expiry = *granted;
    LOG("register_expires=%d real_expires=%d", account.expiry, account.requested_expiry);
    const milliseconds refresh = account.expiry * (gi_exp_mode && account.expiry >= 300 ? 300ms : 500ms);
    ktimer_rearm(account, usable ? refresh : gi_register_retry_interval, alias_register_timer);
}

void release_backup_accounts(const alias& account) {
    const auto& accounts = group_of(account).accounts;
    for (alias* backup = accounts.next(account); backup; backup = accounts.next(*backup)) {
        if (backup->state == REG_OK && !alias_never_registers(*backup))
            alias_unregister(*backup);
        else if (backup->state == REG_NONE)
            alias_stop_registering(*backup);
    }
}

void become_registered(alias& account, const osip_message_t& response) {
    account.state = REG_OK;
    schedule_refresh(account, get_expires_in_response(phone_of(account), response, account.expiry));
    if (uses_backup_servers())
        release_backup_accounts(account);
    group_change_state(group_of(account), LNE_CONNECT);
    gi_reg_send_star = false;
}

/// The account is logged out when the last of its numbers is.
void finish_unregistration(contact& number) {
    alias& account = account_of(number);
    number.unregistering = false;
    ktimer_reset(number, contact_register_timer);
    if (account.numbers.search([](const contact& other) { return other.unregistering; }))
        return;
    account.state = REG_NONE;
    alias_cancel_register_timers(account);
}

void report_registration(contact& number, bool logged_out) {
    const int id = gi_mul_num ? contact_ui_id(number) : account_of(number).i_id;
    if (gi_old_ui == UI_DEFAULT)
        group_ui_cmd(group_of(number), logged_out ? "logout" : format("SVRD%d", id));
    else if (gi_old_ui == UI_CCP)
        group_ui_cmd(group_of(number), build_register_state("LOGIN")); // user interfaces get this after a logout too
}

/// The answer of a kind that the challenged REGISTER carried and that was not asked for again.
sip_credentials carried_answer(const osip_list_t& answers) {
    const osip_authorization_t* first = items<osip_authorization_t>{answers}.first();
    return first ? clone(*first) : nullptr;
}

/// A proxy and the registrar behind it may both ask: a challenge from one leaves the other's answer standing, or the
/// two would take turns for ever. Without kept credentials that answer was forgotten once sent, and is taken again
/// from the REGISTER that was challenged.
void store_challenge(contact& number, const osip_message_t& response, const osip_message_t* challenged) {
    const auto* www = www_challenge_of(response);
    const auto* proxy = proxy_challenge_of(response);
    if (!www && !proxy)
        contact_forget_challenges(number);
    if (www) {
        number.www_challenge = clone(*www);
        number.credentials.www = nullptr;
    } else if (proxy && challenged) {
        number.credentials.www = carried_answer(challenged->authorizations);
    }
    if (proxy) {
        number.proxy_challenge = clone(*proxy);
        number.credentials.proxy = nullptr;
    } else if (www && challenged) {
        number.credentials.proxy = carried_answer(challenged->proxy_authorizations);
    }
    LOG("sip_www_authen=%p sip_proxy_authen=%p", static_cast<void*>(number.www_challenge.get()),
        static_cast<void*>(number.proxy_challenge.get()));
    number.saved_from = clone(*response.from);
}

void on_challenge(contact& number, const osip_message_t& response, const osip_message_t* challenged) {
    if (requires_login() && number.login.empty()) {
        line_change_state(*group_of(number).lines.first(), LNE_AUTH);
        ktimer_rearm(account_of(number), 120s, alias_register_timer);
        return;
    }
    store_challenge(number, response, challenged);
    const int attempts = number.auth_attempts;
    const milliseconds delay = attempts == 0 ? 0s : attempts < max_challenges ? 4s : gi_register_retry_interval;
    number.auth_attempts = std::min(attempts + 1, max_challenges);
    if (attempts != 0)
        LOG("re-register expire is %d", static_cast<int>(delay.count()));
    ktimer_rearm(number, delay, contact_register_timer);
}

void on_forbidden(contact& number) {
    if (!requires_login() || ++phone_of(number).register_refusals < 3)
        return;
    phone_of(number).register_refusals = 0;
    line_change_state(*group_of(number).lines.first(), number.auth_attempts != 0 ? LNE_REAUTH : LNE_ERRID);
}

void on_interval_too_brief(alias& account, osip_transaction_t& transaction, const osip_message_t& response) {
    auto header = find_header(response, "min-expires");
    if (!header)
        header = find_header(response, "expires");
    if (!header || account.state == REG_UNREGISTERING)
        return;
    const int minimum = to_int(*header);
    LOG("min-expires=%d", minimum);
    const bool raises = minimum > account.requested_expiry && is_usable_expiry(minimum);
    if (raises)
        account.expiry = account.requested_expiry = account.minimum_expiry = minimum;
    else
        account.state = REG_NONE;
    ktimer_rearm(account, raises ? 0s : gi_register_retry_interval, alias_register_timer);
    phone_trans_finish(phone_of(account), transaction);
}

void on_conflict(alias& account) {
    if (!gi_ignore_reg_409)
        group_ui_cmd(group_of(account), "LOGOUT");
    else if (is_usable_expiry(account.expiry))
        ktimer_rearm(account, account.expiry * 500ms, alias_register_timer);
}

void register_now_if_unregistered(alias* account) {
    if (!account || account->state != REG_NONE)
        return;
    if (alias_never_registers(*account)) {
        account->state = REG_OK;
        return group_change_state(group_of(*account), LNE_CONNECT);
    }
    account->requested_expiry = account->expiry;
    ktimer_rearm(*account, 0ms, alias_register_timer);
}

void tell_lines_registration_is_lost(group& group) {
    group_change_state(group, gi_old_ui == UI_CCP && gi_omode == 2 ? LNE_REGISTRY_FAIL : LNE_DISCONNECT);
}

void on_timeout(contact& number) {
    alias& account = account_of(number);
    group& group = group_of(account);
    LOG_CHECKPOINT();
    ktimer_rearm(account, gi_register_retry_interval, alias_register_timer);
    if (uses_backup_servers()) {
        LOG("register failed.  login to backup server");
        alias* backup = group.accounts.next(account);
        return backup ? register_now_if_unregistered(backup) : tell_lines_registration_is_lost(group);
    }
    if (gi_mul_num || gi_mul_svr) {
        group_ui_cmd(group, format("RSIP%d", gi_mul_num ? contact_ui_id(number) : account.i_id));
        account.state = REG_NONE;
    }
    if (alias_registered_count(group) == 0) // otherwise it still counts itself: its lines ride out one lost refresh
        tell_lines_registration_is_lost(group);
}

} // namespace

void register_accepted(phone& phone, osip_transaction_t& transaction, const osip_message_t& response) {
    if (const auto date = gi_update_system_time ? find_header(response, "Date") : std::nullopt)
        set_clock(*date);
    contact* number = registering_number(phone, transaction);
    if (!number) {
        LOG("crtical error: alias not found!");
        return;
    }
    phone_trans_finish(phone, transaction);
    contact_forget_register(*number);
    const bool logged_out = number->unregistering;
    if (logged_out)
        finish_unregistration(*number);
    else
        become_registered(account_of(*number), response);
    report_registration(*number, logged_out);
}

void register_refused(phone& phone, osip_transaction_t& transaction, const osip_message_t& response) {
    contact* number = registering_number(phone, transaction);
    if (!number)
        return;
    if (is_challenge(response)) {
        on_challenge(*number, response, transaction.orig_request);
        phone_trans_finish(phone, transaction);
        return;
    }
    if (response.status_code == 403)
        on_forbidden(*number);
    else if (response.status_code == 409)
        on_conflict(account_of(*number));
    else if (response.status_code == 423)
        on_interval_too_brief(account_of(*number), transaction, response);
    else
        contact_forget_challenges(*number);
}

void register_transaction_ended(phone& phone, const osip_transaction_t& transaction) {
    contact* number = registering_number(phone, transaction);
    if (!number)
        return;
    alias& account = account_of(*number);
    contact_forget_register(*number);
    if (number->unregistering) {
        LOG("%s unregister timedout", account.server.c_str());
        finish_unregistration(*number);
        group_ui_cmd(group_of(account), "LOGOUT");
        return;
    }
    if (transaction_is_answered(transaction))
        ktimer_rearm(*number, 5s, contact_register_timer);
    else
        on_timeout(*number);
    LOG("%s register timedout", account.server.c_str());
    account.state = REG_NONE;
}

std::optional<int> get_expires_in_response(const phone& phone, const osip_message_t& response, int cap) {
    const auto header = find_header(response, "expires");
    const auto text = header ? header : expires_of_our_contact(phone, response);
    if (!text || to_int(*text) < 0)
        return std::nullopt;
    if (header)
        LOG("expires: %d", to_int(*header));
    else
        LOG("expires: %s", text->c_str());
    return gi_exp_mode ? std::min(to_int(*text), cap) : to_int(*text);
}

bool is_usable_expiry(int expiry) { return expiry > 0 && expiry <= INT_MAX / 500; }

void register_again_after_timeout(group& group) {
    alias* account = get_registered_alias(group);
    if (!account || alias_never_registers(*account))
        return;
    account->state = REG_NONE;
    register_now_if_unregistered(account);
    register_now_if_unregistered(group.accounts.next(*account));
}

} // namespace tipring
