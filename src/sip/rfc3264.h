// Offer and answer (RFC 3264) over an ordered table of audio codecs.
#pragma once

#include "sip/sdp.h"

namespace tipring {

struct audio_codec {
    int payload;
    std::string encoding; // as in an rtpmap: "PCMU/8000"
};

/// The codecs that a line or an account offers and accepts, in the order of preference.
using codec_context = std::vector<audio_codec>;

/// A codec that both sides have.
struct codec_match {
    const audio_codec* local;
    int offered_payload; // the number under which the offer lists it
};

/// Whether two encodings name one codec, loosely: peers add a channel count, leave out the clock rate, and have many
/// spellings for G.723 and G.729.
bool same_encoding(std::string_view a, std::string_view b);

/// The encoding that the media's rtpmap gives a payload, such as "PCMU/8000"; empty without one.
std::string_view rtpmap_encoding(const sdp_media_t& media, std::string_view payload);

/// Logs the table.
void osip_rfc3264_print_codecs(const codec_context& context);

/// The skeleton of an answer: one m= line without formats for each that is offered, with its direction mirrored.
sip_sdp osip_rfc3264_prepare_answer(const sdp_message_t& offer);

/// The first local codec for an offered payload: by the encoding of its rtpmap value, loosely, or without one by its
/// number. Null when there is none.
const audio_codec* osip_rfc3264_find_audio(const codec_context& context, std::string_view payload,
                                           std::string_view rtpmap);

/// The local codec for each offered payload that has one, each once, in the offer's order. Only audio matches.
std::vector<codec_match> osip_rfc3264_match(const codec_context& context, const sdp_media_t& offered);

/// Appends a payload and its rtpmap.
void osip_rfc3264_complete_answer(sdp_media_t& answer, int payload, std::string_view encoding);

} // namespace tipring
