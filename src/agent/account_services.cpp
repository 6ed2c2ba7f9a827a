/*
 * Sends an account's requests outside of calls. OPTIONS and the message-waiting SUBSCRIBE are
 * driven by timers, which look again every 5 s until the account is registered. Text messages and
 * read notices come from the user interface as one text, from which choose_sender takes a
 * selection and finds the number to send from.
 */
#include "agent/account_services.h"

#include "agent/send.h"
#include "agent/sipmsg/account_requests.h"
#include "agent/sipmsg/auth.h"
#include "runtime/log.h"

namespace tipring {
namespace {

/// Puts the timer off while the account is not registered, and says so.
bool waits_for_registration(alias& account, void (*timer)(alias&)) {
    // When this returns true the caller has to leave at once, as its own timer is already set to
    // call it again.
    if (account.state == REG_OK)
        return false;
    LOG("Alias not registered! state=%d", account.state);
    ktimer_rearm(account, 5s, timer);
    return true;
}

void alias_options_send(contact& number) {
    if (!phone_send_request(phone_of(number), build_options_msg(number)))
        LOG("build registration message error!");
}

void alias_subscriber(alias& account) { ktimer_set(account, 2s, alias_subscriber_timer); }

struct sender {
    contact* number = nullptr;
    // Set only when the selection picked a number of the account, not when it picked the account.
    bool was_selected = false;
};

/// Takes a selection off the target.
sender choose_sender(const group& group, std::string& target) {
    // The digit is checked before take_selection, which does not check it: "#x" stays in the
    // target. The "#" is left for take_selection to check, so "1201" loses nothing.
    const bool selects = target.size() >= 2 && target[1] >= '0' && target[1] <= '9';
    const std::optional<int> selection = selects ? take_selection(target) : std::nullopt;
    const alias* account = get_registered_alias(group);
    if (selection && gi_mul_svr) {
        account = get_alias_by_id(group, *selection);
    } else if (selection && gi_mul_num) {
        // Here the first account is used whether it is registered or not. If it has no number of
        // that id, its first number sends.
        account = group.accounts.first();
        if (contact* number = alias_get_contact_by_id(*account, *selection))
            return {number, true};
    }
    // Without an account the number is null, and the callers then refuse to send.
    return {account ? account->numbers.first() : nullptr};
}

bool send_for_user(phone& phone, sip_message request) {
    if (phone_send_request(phone, std::move(request)))
        return true;
    LOG("build message message error!");
    return false;
}

} // namespace

void alias_options_timer(alias& account) {
    if (waits_for_registration(account, alias_options_timer))
        return;
    for (contact& number : account.numbers)
        alias_options_send(number);
    // Goes round every 90 s while the account is registered, with one OPTIONS for each of its
    // numbers.
    ktimer_rearm(account, 90s, alias_options_timer);
}

void group_subscriber(group& group) {
    LOG_CHECKPOINT();
    for (alias& account : group.accounts)
        alias_subscriber(account);
}

void alias_subscriber_timer(alias& account) {
    LOG_CHECKPOINT();
    if (waits_for_registration(account, alias_subscriber_timer))
        return;
    // Each new subscription starts with no challenges counted. Unlike the OPTIONS timer, this one
    // is not armed again here after sending.
    account.mwi.challenges = 0;
    account.mwi.transaction = phone_send_request(phone_of(account), build_subscribe_msg(account, "message-summary"));
    if (!account.mwi.transaction)
        LOG("build subcriber message error!");
}

bool alias_message(line& line, std::string_view text) {
    std::string target = printable(text_before(text, '\n'));
    // Has to come before the target is tested, since it shortens it. With several numbers in use,
    // "#2201", a line end and "hello" send "hello" to 201 from the number with id 1, while a bare
    // "#2" leaves no target and is refused.
    const sender from = choose_sender(group_of(line), target);
    if (!contains(text, "\n") || chop(target).empty() || !from.number)
        return false;
    sip_message request = build_message_msg(*from.number, chop(target), text_after(text, '\n'));
    if (request && from.was_selected)
        alias_add_cached_auth(*from.number, *request);
    return send_for_user(phone_of(line), std::move(request));
}

bool alias_notify(line& line, std::string_view text) {
    std::string target{text_before(text, ' ')};
    const sender from = choose_sender(group_of(line), target);
    if (!contains(text, " ") || target.empty() || !from.number)
        return false;
    // All that follows the first blank is the id, further blanks included.
    const std::string body = format("Messages-Read: yes\r\nMessage-ID: %s", std::string{text_after(text, ' ')}.c_str());
    return send_for_user(phone_of(line), build_notify_msg2(*from.number, target, "message-status",
                                                           "application/simple-message-status", body));
}

std::optional<int> take_selection(std::string& text) {
    if (!text.starts_with('#'))
        return std::nullopt;
    // Reads a single digit: "#12" gives 0 and leaves "2". The caller must make sure that a digit
    // follows the "#".
    const int selection = text[1] - '1';
    text.erase(0, 2);
    return selection;
}

} // namespace tipring
