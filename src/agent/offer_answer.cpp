#include "agent/offer_answer.h"

#include "gateway/codecs.h"
#include "runtime/log.h"
#include "sip/message.h"

#include <charconv>

namespace tipring {
namespace {

constexpr ztext telephone_event = "telephone-event/8000";
constexpr ztext fast_cipher_key = "X-ACrypt";
constexpr ztext hold_address = "0.0.0.0";

void add_media(codec_context& context, int payload, std::string_view encoding) {
    context.push_back({payload, std::string{encoding}});
}

codec_context codecs_for(std::span<const device_info> devices) {
    codec_context context;
    for (const mg_item* row : mg_map_admit(devices))
        add_media(context, row->payload_type, row->sdp_name);
    if (gi_outband_dtmf_type == DTMF_MG_RFC2833)
        add_media(context, gi_dtmf_pt, telephone_event);
    return context;
}

/// A call that no account took is answered from the line's codecs: the account of the line's earlier call is not its
/// own. Our offers list the codecs of the line's account, which stands in for the call's own when it has none.
const codec_context& codecs_of(const call& call, const alias* account) {
    return gi_alias_codec && account ? account->codecs : line_of(call).codecs;
}

const codec_context& codecs_of(const call& call) { return codecs_of(call, call.account); }

const codec_context& offer_codecs_of(const call& call) {
    return codecs_of(call, call.account ? call.account : line_of(call).account);
}

bool is_secure(const sdp_media_t& media) { return equals_nocase(ztext{media.m_proto}, "RTP/SAVP"); }

bool carries_voice(const sdp_media_t& media) {
    return is_media(media, "audio") && !is_secure(media) && media_port(media) != 0;
}

bool is_voice_codec(const codec_match& match) { return match.local->encoding != telephone_event; }

bool shares_voice_codec(const call& call, const sdp_media_t& media) {
    if (!carries_voice(media))
        return false;
    const std::vector<codec_match> matches = osip_rfc3264_match(codecs_of(call), media);
    return std::any_of(matches.begin(), matches.end(), is_voice_codec);
}

/// The first payload of the m= line whose rtpmap passes the test: in the order in which the matching of an offer takes
/// them, so that the gateway's number is the one that the answer agrees on.
template <class Test>
std::optional<int> find_payload(const sdp_media_t& media, Test names) {
    for (const ztext payload : payloads_of(media))
        if (const std::string_view encoding = rtpmap_encoding(media, payload); !encoding.empty() && names(encoding))
            if (const int number = to_int(payload); number >= 0 && number <= 127)
                return number;
    return std::nullopt;
}

std::optional<int> telephone_event_payload(const sdp_media_t& media) {
    const auto payload =
        find_payload(media, [](std::string_view encoding) { return same_encoding(encoding, telephone_event); });
    return payload ? payload : find_payload(media, [](std::string_view encoding) {
        return starts_with_nocase(encoding, "telephone-event");
    });
}

/// Where the gateway takes the call's RTP.
std::optional<sockaddr_in> call_get_channel_info(const call& call) {
    const mgcli* client = line_of(call).gateway.client.get();
    const channel_info* channel = client ? client->get_channel_info(call.session_id, call_channel_id) : nullptr;
    return channel && channel->local_rtp ? channel->local_rtp : std::nullopt;
}

std::optional<sockaddr_in> channel_or_log(const call& call, const char* complaint) {
    const auto local = call_get_channel_info(call);
    if (!local)
        LOG("%s", complaint);
    return local;
}

void set_own_session(sdp_message_t& sdp, const call& call, const sockaddr_in& local) {
    const ztext agent = phone_of(call).user_agent;
    std::string user{agent.empty() ? "KVR" : agent};
    std::replace(user.begin(), user.end(), ' ', '_'); // a blank would shift the fields of the origin line
    set_session(sdp, user, std::to_string(wall_seconds()), agent.empty() ? "KVR Session" : agent,
                to_text(local.sin_addr));
}

/// The packet time that an offer asks for goes into every description of ours until the user next tries to call, or a
/// redirection is followed.
void take_packet_time(const call& call, const sdp_message_t& offer) {
    if (const int ptime = sdp_get_ptime(call, offer); ptime > 0)
        gi_set_ptime = ptime;
}

/// Adds the range of the telephone events, and the packet time.
void filter_sdp(sdp_media_t& voice) {
    if (const auto payload = telephone_event_payload(voice))
        add_attribute(voice, "fmtp", format("%d 0-15", *payload));
    if (gi_set_ptime > 0)
        add_attribute(voice, "ptime", std::to_string(gi_set_ptime));
}

/// Fills in the answer to one media, if that has a voice codec in common with us.
bool answer_voice(sdp_media_t& answer, const sdp_media_t& offered, const call& call) {
    const std::vector<codec_match> matches = osip_rfc3264_match(codecs_of(call), offered);
    if (std::none_of(matches.begin(), matches.end(), is_voice_codec)) {
        LOG("%s", matches.empty() ? "no match audio codec" : "only dtmf payload matched!");
        return false;
    }
    for (const codec_match& match : matches) {
        LOG("media:%s:%s:%s", offered.m_media, offered.m_port, offered.m_proto);
        osip_rfc3264_complete_answer(answer, is_voice_codec(match) ? match.local->payload : match.offered_payload,
                                     match.local->encoding);
    }
    if (gi_outband_dtmf_type == DTMF_MG_RFC2833 && !telephone_event_payload(answer))
        osip_rfc3264_complete_answer(answer, telephone_event_payload(offered).value_or(call.dtmf_payload_type),
                                     telephone_event);
    filter_sdp(answer);
    return true;
}

/// Port 0 refuses a media, but its line still needs a format.
void refuse_media(sdp_media_t& answer, const sdp_media_t& offered) {
    const std::vector<ztext> payloads = payloads_of(offered);
    osip_assign(answer.m_port, "0");
    add_payload(answer, payloads.empty() ? "0" : payloads.front());
}

/// Accepts the first media that we can, refuses the others, and leaves video and secure ones out altogether.
bool media_port_set(sdp_message_t& answer, const sdp_message_t& offer, const call& call, int port) {
    bool accepted = false;
    int position = 0;
    for (const sdp_media_t& offered : medias_of(offer)) {
        if (is_media(offered, "video") || is_secure(offered)) {
            remove_media_line(answer, position);
            continue;
        }
        sdp_media_t& media = *medias_of(answer).at(position++);
        if (!accepted && carries_voice(offered) && answer_voice(media, offered, call)) {
            osip_assign(media.m_port, std::to_string(port));
            accepted = true;
        } else {
            refuse_media(media, offered);
        }
    }
    return accepted;
}

sip_sdp new_sdp_or_log() {
    sip_sdp sdp = new_sdp();
    if (!sdp)
        LOG("sdp message init error!");
    return sdp;
}

enum class media_log { quiet, shown };

/// All codecs go into one audio media, in the order of the table.
sip_sdp build_offer(const call& call, const sockaddr_in& local, media_log log_media) {
    sip_sdp offer = new_sdp_or_log();
    if (!offer)
        return nullptr;
    set_own_session(*offer, call, local);
    sdp_media_t* voice = nullptr;
    int position = 0;
    for (const audio_codec& codec : offer_codecs_of(call)) {
        LOG("ls_pos1 = %d", position++);
        if (voice) {
            LOG("found same media!");
        } else {
            voice = &add_media_line(*offer, "audio", port_of(local), "RTP/AVP");
            if (log_media == media_log::shown) // the m= line has no number of ports
                LOG_RED("%s %s %s %s", voice->m_media, voice->m_port, "", voice->m_proto);
        }
        osip_rfc3264_complete_answer(*voice, codec.payload, codec.encoding);
    }
    if (voice)
        filter_sdp(*voice);
    return offer;
}

sip_sdp copy_with_direction(const sdp_message_t& local, std::string_view direction) {
    sip_sdp copy = clone(local);
    if (sdp_media_t* media = copy ? medias_of(*copy).first() : nullptr) {
        for (const std::string_view old : {"sendrecv", "sendonly", "recvonly", "inactive"})
            remove_attributes(*media, old);
        add_attribute(*media, direction);
    }
    return copy;
}

} // namespace

void line_media_init(line& line) {
    line.codecs = codecs_for(line.gateway.client->getinfo().devices);
    osip_rfc3264_print_codecs(line.codecs);
    mg_map_print();
}

void alias_media_init(alias& account) {
    const device_info preferences = build_mg_info(account.i_id, "mg");
    account.codecs = codecs_for({&preferences, 1});
}

const sdp_media_t* find_voice_media(const sdp_message_t& sdp) {
    for (const sdp_media_t& media : medias_of(sdp))
        if (carries_voice(media))
            return &media;
    return nullptr;
}

const sdp_media_t* find_peer_voice_media(const call& call, const sdp_message_t& sdp) {
    for (const sdp_media_t& media : medias_of(sdp))
        if (shares_voice_codec(call, media))
            return &media;
    return nullptr;
}

std::optional<int> get_sdp_payload_type(const call& call, const sdp_message_t& sdp) {
    const sdp_media_t* voice = find_peer_voice_media(call, sdp);
    return voice ? telephone_event_payload(*voice) : std::nullopt;
}

int sdp_get_ptime(const call& call, const sdp_message_t& sdp) {
    const sdp_media_t* voice = find_peer_voice_media(call, sdp);
    const std::optional<ztext> ptime = voice ? find_attribute(*voice, "ptime") : std::nullopt;
    if (!ptime)
        return 0;
    LOG("ptime = %s", ptime->c_str());
    return to_int(*ptime);
}

bool is_hold(const sdp_message_t& sdp) { return session_address(sdp) == hold_address; }

bool is_t38(const line& line, const sdp_message_t& sdp) {
    const sdp_media_t* image = line.t38_enabled ? find_media(sdp, "image") : nullptr;
    return image && media_port(*image) != 0;
}

void call_set_remote_sdp(call& call, sip_sdp sdp) {
    call.remote_sdp = std::move(sdp);
    if (const auto payload = call.remote_sdp ? get_sdp_payload_type(call, *call.remote_sdp) : std::nullopt) {
        LOG("dtmf payload type is %d", *payload);
        call.dtmf_payload_type = *payload;
    }
}

sip_sdp line_create_sdp_with_call(const call& call) {
    const auto local = channel_or_log(call, "get channel info error!");
    return local ? build_offer(call, *local, media_log::quiet) : nullptr;
}

sip_sdp line_create_sdp(const call& call) {
    const auto local = channel_or_log(call, "cannot get channel info");
    sip_sdp offer = local ? build_offer(call, *local, media_log::shown) : nullptr;
    if (offer && gi_fast_crypt)
        set_first_key_method(*offer, fast_cipher_key);
    return offer;
}

sip_sdp line_create_local_sdp(const call& call, const sdp_message_t& offer) {
    const auto local = call_get_channel_info(call);
    sip_sdp answer = local ? osip_rfc3264_prepare_answer(offer) : nullptr;
    if (!answer)
        return nullptr;
    take_packet_time(call, offer);
    if (!media_port_set(*answer, offer, call, port_of(*local))) {
        LOG("no media found!");
        return nullptr;
    }
    set_own_session(*answer, call, *local);
    sdp_set_acrypt_key(*answer, offer);
    return answer;
}

sip_sdp call_create_local_sdp(call& call, const sdp_message_t& offer) {
    if (!is_t38(line_of(call), offer))
        return line_create_local_sdp(call, offer);
    sip_sdp answer = call_create_t38_sdp(call);
    if (answer)
        take_packet_time(call, offer);
    return answer;
}

sip_sdp call_create_t38_sdp(call& call) {
    const auto local = channel_or_log(call, "cannot get channel info");
    if (!local)
        return nullptr;
    sip_sdp sdp = new_sdp_or_log();
    if (!sdp)
        return nullptr;
    set_own_session(*sdp, call, *local);
    add_payload(add_media_line(*sdp, "image", port_of(*local), "udptl"), "t38");
    if (gi_fast_crypt)
        set_first_key_method(*sdp, fast_cipher_key);
    call.t38_pending = true;
    return sdp;
}

sip_sdp line_create_hold_sdp(sdp_message_t& local) {
    sip_sdp offer = copy_with_direction(local, "sendonly");
    if (!offer)
        return nullptr;
    set_session_address(*offer, hold_address);
    sdp_set_next_version(*offer, local);
    sdp_set_next_version(local, *offer);
    return offer;
}

sip_sdp line_create_resume_sdp(const sdp_message_t& local) { return copy_with_direction(local, "sendrecv"); }

void sdp_set_next_version(sdp_message_t& sdp, const sdp_message_t& earlier) {
    const ztext text = earlier.o_sess_version;
    std::uint64_t version = 0;
    std::from_chars(text.begin(), text.end(), version);
    osip_assign(sdp.o_sess_version, std::to_string(version + 1));
}

void sdp_set_acrypt_key(sdp_message_t& answer, const sdp_message_t& offer) {
    const std::optional<ztext> method = gi_fast_crypt ? first_key_method(offer) : std::nullopt;
    if (!method)
        return;
    LOG("ls_ktype=%s", method->c_str());
    if (*method == fast_cipher_key)
        set_first_key_method(answer, fast_cipher_key);
}

bool set_sdp_body(osip_message_t& message, const sdp_message_t* sdp) {
    const std::string text = sdp ? to_text(*sdp) : "";
    if (text.empty())
        return false;
    LOG("%s", text.c_str());
    set_body(message, "application/sdp", text);
    return true;
}

} // namespace tipring
