// From a session description to the format that the gateway is to use.
#pragma once

#include "gateway/mgproto.h"
#include "sip/sdp.h"

namespace tipring {

/// The first codec that the gateway has, in the first media that can carry the voice and offers one: by payload
/// number, else by rtpmap.
std::optional<media_fmt> choose_voice_format(const sdp_message_t& sdp);

/// The T.38 parameters of the image media, in the fields that "t38fax" borrows for them.
media_fmt get_t38_fmt_from_sdp(const sdp_message_t& sdp);

} // namespace tipring
