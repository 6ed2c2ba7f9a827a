#include "sip/rfc3264.h"

#include "runtime/log.h"

#include <algorithm>
#include <bitset>

namespace tipring {
namespace {

struct direction {
    std::string_view offered;
    std::string_view answered;
};

constexpr direction directions[] = {
    {"sendonly", "recvonly"}, {"recvonly", "sendonly"}, {"inactive", "inactive"}, {"sendrecv", ""}};

const direction* find_direction(const osip_list_t& attributes) {
    for (const sdp_attribute_t& attribute : items<sdp_attribute_t>{attributes})
        for (const direction& known : directions)
            if (is_attribute(attribute, known.offered))
                return &known;
    return nullptr;
}

void copy_times(const sdp_message_t& offer, sdp_message_t& answer) {
    osip_list_special_free(&answer.t_descrs,
                           [](void* time) { sdp_time_descr_free(static_cast<sdp_time_descr_t*>(time)); });
    int position = 0;
    for (const sdp_time_descr_t& time : items<sdp_time_descr_t>{offer.t_descrs}) {
        sdp_message_t_time_descr_add(&answer, osip_copy(ztext{time.t_start_time}), osip_copy(ztext{time.t_stop_time}));
        for (const char& repeat : items<char>{time.r_repeats})
            sdp_message_r_repeat_add(&answer, position, osip_copy(&repeat));
        ++position;
    }
}

bool str_n_cmp(std::string_view a, std::string_view b, std::string_view pattern) {
    return contains(a, pattern) && contains(b, pattern);
}

std::string_view rtpmap_of(const sdp_media_t& media, std::string_view payload) {
    for (const sdp_attribute_t& attribute : attributes_of(media))
        if (is_attribute(attribute, "rtpmap")) {
            const std::string_view value = chop(ztext{attribute.a_att_value});
            if (text_before(value, ' ') == payload)
                return value;
        }
    return "";
}

bool is_payload_type(std::string_view payload) {
    const int number = to_int(payload);
    return number >= 0 && number <= 127 && payload == std::to_string(number);
}

} // namespace

bool same_encoding(std::string_view a, std::string_view b) {
    return starts_with_nocase(a, b) || starts_with_nocase(b, a) || str_n_cmp(a, b, "723") || str_n_cmp(a, b, "729");
}

std::string_view rtpmap_encoding(const sdp_media_t& media, std::string_view payload) {
    return chop(text_after(rtpmap_of(media, payload), ' '));
}

void osip_rfc3264_print_codecs(const codec_context& context) {
    for (const audio_codec& codec : context)
        LOG("audio codec %d %s", codec.payload, codec.encoding.c_str());
}

sip_sdp osip_rfc3264_prepare_answer(const sdp_message_t& offer) {
    sip_sdp answer = new_sdp();
    if (!answer)
        return nullptr;
    set_session(*answer, "-", "0", "-", "0.0.0.0");
    copy_times(offer, *answer);
    const direction* of_session = find_direction(offer.a_attributes);
    for (const sdp_media_t& offered : medias_of(offer)) {
        sdp_media_t& media = add_media_line(*answer, ztext{offered.m_media}, 0, ztext{offered.m_proto});
        const direction* own = find_direction(offered.a_attributes);
        if (const direction* way = own ? own : of_session; way && !way->answered.empty())
            add_attribute(media, way->answered);
    }
    return answer;
}

const audio_codec* osip_rfc3264_find_audio(const codec_context& context, std::string_view payload,
                                           std::string_view rtpmap) {
    const std::string_view encoding = chop(text_after(rtpmap, ' '));
    for (const audio_codec& codec : context)
        if (encoding.empty() ? payload == std::to_string(codec.payload) : same_encoding(encoding, codec.encoding))
            return &codec;
    return nullptr;
}

std::vector<codec_match> osip_rfc3264_match(const codec_context& context, const sdp_media_t& offered) {
    std::vector<codec_match> matches;
    if (!is_media(offered, "audio"))
        return matches;
    std::bitset<128> seen;
    for (const ztext payload : payloads_of(offered)) {
        if (!is_payload_type(payload) || seen[to_int(payload)])
            continue;
        seen[to_int(payload)] = true;
        const audio_codec* local = osip_rfc3264_find_audio(context, payload, rtpmap_of(offered, payload));
        if (local && std::ranges::find(matches, local, &codec_match::local) == matches.end())
            matches.push_back({local, to_int(payload)});
    }
    return matches;
}

void osip_rfc3264_complete_answer(sdp_media_t& answer, int payload, std::string_view encoding) {
    const std::string number = std::to_string(payload);
    add_payload(answer, number);
    add_attribute(answer, "rtpmap", (number + ' ').append(encoding));
}

} // namespace tipring
