// The session descriptions that the daemon writes: offers, answers, hold and T.38. Each builder gives null when it
// fails.
#pragma once

#include "model/app.h"

namespace tipring {

/// Builds the codec list of a line from what its gateway has, and that of an account from its preferences.
void line_media_init(line& line);
void alias_media_init(alias& account);

/// The media that carries the voice: the first audio that is neither secure nor switched off; or null.
const sdp_media_t* find_voice_media(const sdp_message_t& sdp);

/// The media of the peer's description that carries the call's voice: the first that could, with a voice codec in
/// common with the call. Our answer refuses the others, so their addresses and attributes are of no use.
const sdp_media_t* find_peer_voice_media(const call& call, const sdp_message_t& sdp);

/// The payload number of telephone events in the peer's voice media.
std::optional<int> get_sdp_payload_type(const call& call, const sdp_message_t& sdp);

/// The packet time of the peer's voice media; none is 0 or less.
int sdp_get_ptime(const call& call, const sdp_message_t& sdp);

/// Whether the description holds us. Only the address 0.0.0.0 says so, not a direction attribute.
bool is_hold(const sdp_message_t& sdp);

/// Whether it is about fax, on a line that does T.38.
bool is_t38(const line& line, const sdp_message_t& sdp);

/// Makes a description the call's remote one, and takes its number for telephone events.
void call_set_remote_sdp(call& call, sip_sdp sdp);

/// Our offer. The second form, for a call that the user dialled, also announces the fast cipher.
sip_sdp line_create_sdp_with_call(const call& call);
sip_sdp line_create_sdp(const call& call);

/// Our answer to an offer: with voice only, and with voice or fax.
sip_sdp line_create_local_sdp(const call& call, const sdp_message_t& offer);
sip_sdp call_create_local_sdp(call& call, const sdp_message_t& offer);

/// Offers or answers T.38, and marks the call as waiting for the switch.
sip_sdp call_create_t38_sdp(call& call);
constexpr auto line_create_t38_sdp = call_create_t38_sdp;

/// The offer that holds the peer. `local` moves on to the version after it, for the offer that will resume.
sip_sdp line_create_hold_sdp(sdp_message_t& local);
sip_sdp line_create_resume_sdp(const sdp_message_t& local);

/// Gives `sdp` the version that follows that of `earlier`.
void sdp_set_next_version(sdp_message_t& sdp, const sdp_message_t& earlier);

/// With the fast cipher, has the answer announce it if the offer did.
void sdp_set_acrypt_key(sdp_message_t& answer, const sdp_message_t& offer);

/// Sets the description as the message's body. False when there is none, or it cannot be written.
bool set_sdp_body(osip_message_t& message, const sdp_message_t* sdp);

} // namespace tipring
