// A call's channel in the media gateway: opening it, describing it from the two session descriptions, and switching
// it on and off. Every step fails for a call that has no gateway session.
#pragma once

#include "model/app.h"

namespace tipring {

/// Opens the session and its channel. The gateway picks the local address that faces `peer`.
bool call_open_media(call& call, const sockaddr_in& peer);

/// The same towards the server, with the attributes of the payload cipher.
bool phone_open_media(call& call);

/// Whether the gateway still has the call's session.
bool call_has_media(const call& call);

/// Which description decides the format: our own, or our answer to the peer's.
enum class format_from { local_sdp, remote_sdp };
enum class afterwards { enable, leave };

/// Sets the codec and the remote addresses.
bool phone_init_media(call& call, format_from source, afterwards then = afterwards::enable);

/// Sets the codec and the addresses of both ends, from the answer to our offer.
bool phone_set_channel_info(call& call);

/// The two above for fax: the first enables the channel, the second does not.
bool phone_init_t38_media(call& call, format_from source, int t38_flags);
bool phone_set_t38_channel_info(call& call, int t38_flags);

/// Starts the voice or fax of a call whose offer we have answered.
bool phone_start_answered_media(call& call);

enum class t38_switch { done, no_channel, refused };

/// Gives the call a new session, set up for fax and not yet enabled.
t38_switch phone_switch_to_t38(call& call, int t38_flags);

bool phone_enable_media(call& call);
bool phone_disable_media(call& call);
bool phone_enable_media_conf(call& call);
bool phone_close_channel(call& call);
void phone_close_media(call& call);

bool call_set_session_attr(call& call, ztext name, ztext value);

/// Has the gateway send a key as a telephone event.
bool call_send_dtmf_event(call& call, char key);

} // namespace tipring
