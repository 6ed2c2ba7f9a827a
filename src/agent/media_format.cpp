#include "agent/media_format.h"

#include "agent/offer_answer.h"
#include "gateway/codecs.h"
#include "runtime/log.h"
#include "sip/rfc3264.h"

namespace tipring {
namespace {

struct chosen_codec {
    const mg_item* row;
    std::string_view encoding; // with its clock rate
    int sdp_payload;
};

bool is_usable(const mg_item* row) { return row && !row->mg_codec.empty(); }

/// A static number stands for its codec unless the media's rtpmap gives it another.
bool is_static_codec(const sdp_media_t& voice, std::string_view payload, const mg_item* row) {
    const std::string_view named = rtpmap_encoding(voice, payload);
    return is_usable(row) && (named.empty() || same_encoding(named, row->sdp_name));
}

std::optional<chosen_codec> choose_codec(const sdp_media_t& voice) {
    for (const ztext payload : payloads_of(voice))
        if (const mg_item* row = find_mg_item_by_pt(to_int(payload)); is_static_codec(voice, payload, row)) {
            LOG("find payload type: %s", payload.c_str());
            return chosen_codec{row, row->sdp_name, row->payload_type};
        }
    for (const sdp_attribute_t& attribute : attributes_of(voice)) {
        if (!is_attribute(attribute, "rtpmap"))
            continue;
        const ztext value = attribute.a_att_value;
        LOG("attribute:%s=%s", attribute.a_att_field, value.c_str());
        const int sdp_payload = to_int(value);
        LOG("li_type=%d", sdp_payload);
        const std::string_view encoding = chop(text_after(value, ' '));
        if (const mg_item* row = find_mg_item_by_sdp(encoding); is_usable(row))
            return chosen_codec{row, encoding, sdp_payload};
    }
    return std::nullopt;
}

/// The packet time of the media that gave the codec; 0 when it has none.
int ptime_of(const sdp_media_t& voice) {
    for (const sdp_attribute_t& attribute : attributes_of(voice)) {
        const ztext value = attribute.a_att_value;
        LOG("attribute:%s->%s", ztext{attribute.a_att_field}.c_str(), value.c_str());
        if (is_attribute(attribute, "ptime")) {
            LOG("ptime = %s", value.c_str());
            return to_int(value);
        }
    }
    return 0;
}

std::uint16_t frames_per_packet(const mg_item& row, int ptime) {
    if (ptime <= 0)
        return row.frames_per_packet;
    return static_cast<std::uint16_t>(std::max(1, (std::min(ptime, 0xFFFF) + row.frame_ms / 2) / row.frame_ms));
}

/// A value that names neither choice leaves the field as it was.
template <class Field>
void read_choice(Field& field, ztext value, std::string_view zero, std::string_view one) {
    if (equals_nocase(value, zero))
        field = 0;
    else if (equals_nocase(value, one))
        field = 1;
}

void read_t38_attribute(media_fmt& fax, const sdp_attribute_t& attribute) {
    const ztext value = attribute.a_att_value;
    const std::uint32_t number = to_unsigned(value);
    const auto set_bit = [&](int bit) { fax.bit_rate |= static_cast<std::int32_t>((number & 1) << bit); };
    // A size that the field cannot hold becomes the largest that it can: cut to 16 bits, 65536 would be 0.
    const auto size = static_cast<std::uint16_t>(std::min<std::uint32_t>(number, UINT16_MAX));
    if (is_attribute(attribute, "T38FaxVersion"))
        fax.payload_type = static_cast<std::uint8_t>(number);
    else if (is_attribute(attribute, "T38FaxFillBitRemoval"))
        set_bit(5);
    else if (is_attribute(attribute, "T38FaxTranscodingJBIG"))
        set_bit(6);
    else if (is_attribute(attribute, "T38FaxTranscodingMMR"))
        set_bit(7);
    else if (is_attribute(attribute, "T38FaxRateManagement"))
        read_choice(fax.clock_rate, value, "localTCF", "transferredTCF");
    else if (is_attribute(attribute, "T38FaxMaxBuffer"))
        fax.bytes_per_frame = size;
    else if (is_attribute(attribute, "T38FaxMaxDatagram"))
        fax.samples_per_frame = size;
    else if (is_attribute(attribute, "T38FaxUdpEC"))
        read_choice(fax.frames_per_packet, value, "t38UDPRedundancy", "t38UDPFEC");
}

} // namespace

std::optional<voice_format> choose_voice_codec(const call& call, const sdp_message_t& sdp) {
    const sdp_media_t* voice = find_peer_voice_media(call, sdp);
    const auto codec = voice ? choose_codec(*voice) : std::nullopt;
    if (!codec) {
        LOG("No match codec with MG");
        return std::nullopt;
    }
    const mg_item& row = *codec->row;
    LOG("name=%s %s", row.sdp_name.c_str(), row.mg_codec.c_str());
    return voice_format{{.name = row.mg_codec,
                         .payload_type = row.payload_type,
                         .clock_rate = to_int(text_after(codec->encoding, '/')),
                         .bytes_per_frame = row.bytes_per_frame,
                         .frames_per_packet = frames_per_packet(row, ptime_of(*voice)),
                         .frame_ms = row.frame_ms},
                        codec->sdp_payload};
}

std::optional<media_fmt> choose_voice_format(const call& call, const sdp_message_t& sdp) {
    const auto chosen = choose_voice_codec(call, sdp);
    return chosen ? std::optional{chosen->format} : std::nullopt;
}

media_fmt get_t38_fmt_from_sdp(const sdp_message_t& sdp) {
    media_fmt fax{.name = "t38fax"};
    for (const sdp_media_t& media : medias_of(sdp))
        if (is_media(media, "image"))
            for (const sdp_attribute_t& attribute : attributes_of(media))
                read_t38_attribute(fax, attribute);
    return fax;
}

} // namespace tipring
