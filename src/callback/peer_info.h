// What a peer's INVITE, or its answer to ours, says about the peer: who it is, how it takes digits, and its media.
#pragma once

#include "model/app.h"

namespace tipring {

struct received_sdp {
    sip_sdp sdp;             // null when the message has none
    bool unreadable = false; // or has one that cannot be parsed
};

/// `unreadable` is what the log says of a description that cannot be parsed; one that can is logged when `shown`.
received_sdp get_sdp(const osip_message_t& message, ztext unreadable = "sdp errror!", bool shown = true);

void get_remote_party_id(const osip_message_t& message, call& call);
void get_p_asserted_identity(const osip_message_t& message, call& call);
void get_remote_party_outband_dtmf_type(const osip_message_t& message, call& call);

/// The ring pattern that Alert-Info asks for; else 1.
int get_ring_pattern(const osip_message_t& invite);

} // namespace tipring
