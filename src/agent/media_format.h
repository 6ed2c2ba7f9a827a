// From a session description to the format that the gateway is to use.
#pragma once

#include "gateway/mgproto.h"
#include "model/call.h"
#include "sip/sdp.h"

namespace tipring {

/// The first codec that the gateway has, in the media that carries the call's voice (the one whose address the gateway
/// is given): by payload number, else by rtpmap.
std::optional<media_fmt> choose_voice_format(const call& call, const sdp_message_t& sdp);

/// The same, with the number under which the description names that codec: its rtpmap's, or the static one.
struct voice_format {
    media_fmt format;
    int sdp_payload;
};
std::optional<voice_format> choose_voice_codec(const call& call, const sdp_message_t& sdp);

/// The T.38 parameters of the image media, in the fields that "t38fax" borrows for them.
media_fmt get_t38_fmt_from_sdp(const sdp_message_t& sdp);

} // namespace tipring
