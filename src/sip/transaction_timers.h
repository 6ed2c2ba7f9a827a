// The timers of a transaction (RFC 3261, section 17). The library keeps their deadlines; these functions give them the
// lengths of the settings and read them for one transaction at a time.
#pragma once

#include "runtime/clock.h"
#include "sip/handles.h"

#include <optional>

namespace tipring {

inline milliseconds retransmit_t1 = 500ms;
inline milliseconds retransmit_t2 = 4s;
inline milliseconds invite_ts_exp = 32s;
inline milliseconds non_invite_ts_exp = 32s;

/// Each value above 0 replaces its setting.
void set_osip_timer_value(milliseconds t1, milliseconds t2, milliseconds non_invite, milliseconds invite);

constexpr instant never = instant::max();

/// For a transaction that has just been made.
void transaction_start_timers(osip_transaction_t& transaction);

/// When the next timer is due, which may be never.
instant transaction_deadline(const osip_transaction_t& transaction);

/// The event of a timer that is due; the one that ends the transaction, if two are.
std::optional<type_t> transaction_due_timer(const osip_transaction_t& transaction, instant now);

/// Runs an event. After a retransmission by timer E in the Trying state it sets the next interval: twice the last, at
/// most retransmit_t2.
void transaction_execute(osip_transaction_t& transaction, sip_event event);

} // namespace tipring
