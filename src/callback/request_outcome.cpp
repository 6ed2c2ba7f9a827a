#include "callback/request_outcome.h"

#include "agent/account_services.h"
#include "agent/call_ops.h"
#include "agent/mid_call.h"
#include "agent/send.h"
#include "agent/sipmsg/account_requests.h"
#include "agent/sipmsg/auth.h"
#include "callback/register_outcome.h"
#include "control/session.h"
#include "model/lifetime.h"
#include "runtime/log.h"
#include "sip/message.h"

namespace tipring {
namespace {

constexpr int failure_limit = 30;

void remember_remote_tag(subscription& mwi, const osip_message_t& response) {
    if (response.status_code == 481) // the server has forgotten the subscription: the next one must be a new one
        mwi.remote_tag.clear();
    else if (const ztext tag = tag_of(response.to); !tag.empty())
        mwi.remote_tag = tag;
}

} // namespace

void subscribe_accepted(phone& phone, osip_transaction_t& transaction, const osip_message_t& response) {
    alias* account = phone_search_alias_by_sub_trans(phone, transaction);
    if (!account)
        return;
    subscription& mwi = account->mwi;
    const int granted = get_expires_in_response(phone, response, mwi.expiry).value_or(mwi.expiry);
    const bool usable = is_usable_expiry(granted);
    if (usable)
        mwi.expiry = granted;
    mwi.failures = 0;
    remember_remote_tag(mwi, response);
    ktimer_rearm(*account, usable ? granted * 500ms : gi_register_retry_interval, alias_subscriber_timer);
    phone_trans_finish(phone, transaction);
}

void subscribe_refused(phone& phone, const osip_transaction_t& transaction, const osip_message_t& response) {
    alias* account = phone_search_alias_by_sub_trans(phone, transaction);
    if (!account)
        return;
    remember_remote_tag(account->mwi, response);
    if (!is_challenge(response) || account->mwi.challenges++ >= max_challenges)
        return;
    if (auto* again =
            phone_send_request(phone, build_subscribe_msg_with_auth(*request_of(transaction), response, *account)))
        account->mwi.transaction = again;
}

void subscribe_transaction_ended(phone& phone, const osip_transaction_t& transaction) {
    alias* account = phone_search_alias_by_sub_trans(phone, transaction);
    if (!account)
        return;
    int& failures = account->mwi.failures;
    const int status = transaction.last_response ? transaction.last_response->status_code : 0;
    if (status == 403 || status == 405) {
        failures = 0;
        ktimer_reset(*account, alias_subscriber_timer);
        return;
    }
    failures = std::min(failures + 1, failure_limit);
    const milliseconds delay = failures < failure_limit ? failures * 10s : 3600ms; // not an hour: servers count on it
    LOG("l_timeout=%d", static_cast<int>(delay.count()));
    ktimer_rearm(*account, delay, alias_subscriber_timer);
}

void refer_ended(phone& phone, const osip_message_t& message, bool accepted) {
    call* call = phone_search_call_by_dialog_uac(phone, message);
    if (ct_session* session = call ? phone_search_ct_session_by_call(*call) : nullptr) {
        if (session->role != CT_ROLE_TRANSFEROR || session->first_call != call)
            return;
        LOG("%s", accepted ? "refer successful!" : message.status_code / 100 == 4 ? "refer fail!" : "refer failed!");
        return ct_session_raise(*session, accepted ? CTE_REFER_SUCCESS : CTE_REFER_FAILED);
    }
    LOG("no transfer session found for refer response!");
    if (!call)
        LOG("no call found for refer response!");
    else if (line& line = line_of(*call); line.current_call == call)
        line_change_state(line, accepted ? LNE_SUCCESS : LNE_FAIL);
    else
        LOG("not current call!");
}

void refer_refused(phone& phone, const osip_transaction_t& transaction, const osip_message_t& response) {
    call* call = is_challenge(response) ? phone_search_call_by_dialog_uac(phone, response) : nullptr;
    if (!call || !phone_refer_with_auth(*call, *request_of(transaction), response))
        refer_ended(phone, response, false);
}

void bye_refused(phone& phone, const osip_transaction_t& transaction, const osip_message_t& response) {
    if (alias* account = is_challenge(response) ? phone_search_alias_by_bye_transaction(phone, transaction) : nullptr)
        phone_bye_with_auth(*account, transaction, response);
}

} // namespace tipring
