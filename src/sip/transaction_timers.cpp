#include "sip/transaction_timers.h"

#include "runtime/log.h"

#include <algorithm>
#include <array>

namespace tipring {
namespace {

struct timer {
    type_t event = UNKNOWN_EVT;
    instant due = never;
};

timer timer_at(type_t event, const timeval& deadline) {
    if (deadline.tv_sec == -1)
        return {};
    return {event, instant{seconds{deadline.tv_sec} + std::chrono::microseconds{deadline.tv_usec}}};
}

/// Those that run in the transaction's state: the one that ends it, then the one that retransmits.
std::array<timer, 2> running_timers(const osip_transaction_t& transaction) {
    const osip_ict_t* ict = transaction.ict_context;
    const osip_nict_t* nict = transaction.nict_context;
    const osip_ist_t* ist = transaction.ist_context;
    switch (transaction.state) {
    case ICT_CALLING:
        return {timer_at(TIMEOUT_B, ict->timer_b_start), timer_at(TIMEOUT_A, ict->timer_a_start)};
    case ICT_COMPLETED:
        return {timer_at(TIMEOUT_D, ict->timer_d_start)};
    case NICT_TRYING:
    case NICT_PROCEEDING:
        return {timer_at(TIMEOUT_F, nict->timer_f_start), timer_at(TIMEOUT_E, nict->timer_e_start)};
    case NICT_COMPLETED:
        return {timer_at(TIMEOUT_K, nict->timer_k_start)};
    case IST_COMPLETED:
        return {timer_at(TIMEOUT_H, ist->timer_h_start), timer_at(TIMEOUT_G, ist->timer_g_start)};
    case IST_CONFIRMED:
        return {timer_at(TIMEOUT_I, ist->timer_i_start)};
    case NIST_COMPLETED:
        return {timer_at(TIMEOUT_J, transaction.nist_context->timer_j_start)};
    default:
        return {};
    }
}

void start_timer(int& length, timeval& deadline, milliseconds interval) {
    length = poll_timeout(interval);
    osip_gettimeofday(&deadline, nullptr);
    add_gettimeofday(&deadline, length);
}

void replace_if_set(milliseconds& setting, milliseconds value) {
    if (value > 0ms)
        setting = value;
}

} // namespace

void set_osip_timer_value(milliseconds t1, milliseconds t2, milliseconds non_invite, milliseconds invite) {
    replace_if_set(retransmit_t1, t1);
    replace_if_set(retransmit_t2, t2);
    replace_if_set(non_invite_ts_exp, non_invite);
    replace_if_set(invite_ts_exp, invite);
    log_stdout("t1=%d t2=%d iv_ts=%d non_iv_ts=%d\n", poll_timeout(retransmit_t1), poll_timeout(retransmit_t2),
               poll_timeout(invite_ts_exp), poll_timeout(non_invite_ts_exp));
}

void transaction_start_timers(osip_transaction_t& transaction) {
    if (osip_ict_t* ict = transaction.ict_context) {
        start_timer(ict->timer_a_length, ict->timer_a_start, retransmit_t1);
        start_timer(ict->timer_b_length, ict->timer_b_start, invite_ts_exp);
    } else if (osip_nict_t* nict = transaction.nict_context) {
        start_timer(nict->timer_e_length, nict->timer_e_start, retransmit_t1);
        start_timer(nict->timer_f_length, nict->timer_f_start, non_invite_ts_exp);
    } else if (osip_ist_t* ist = transaction.ist_context; ist && ist->timer_g_length > 0) {
        ist->timer_g_length = poll_timeout(retransmit_t1);
    }
}

instant transaction_deadline(const osip_transaction_t& transaction) {
    const auto [ending, retransmitting] = running_timers(transaction);
    return std::min(ending.due, retransmitting.due);
}

std::optional<type_t> transaction_due_timer(const osip_transaction_t& transaction, instant now) {
    for (const timer& running : running_timers(transaction))
        if (running.due <= now)
            return running.event;
    return std::nullopt;
}

void transaction_execute(osip_transaction_t& transaction, sip_event event) {
    // Left to itself, the library picks the intervals of timer E from constants of its own.
    osip_nict_t* nict = transaction.nict_context;
    const bool doubles = event->type == TIMEOUT_E && transaction.state == NICT_TRYING;
    const milliseconds interval{doubles ? nict->timer_e_length : 0};
    osip_transaction_execute(&transaction, event.release());
    if (doubles)
        start_timer(nict->timer_e_length, nict->timer_e_start, std::min(2 * interval, retransmit_t2));
}

} // namespace tipring
