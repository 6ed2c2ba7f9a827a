#include "agent/media.h"

#include "agent/hosts.h"
#include "agent/media_format.h"
#include "agent/offer_answer.h"
#include "gateway/codecs.h"
#include "model/lifetime.h"
#include "runtime/log.h"

namespace tipring {
namespace {

/// Null when the call has no session. One that has, has it on the line's present client.
mgcli* client_of(const call& call) {
    return call.session_id == no_session ? nullptr : line_of(call).gateway.client.get();
}

void fast_crypt_set_session_attr(call& call) {
    const auto method = gi_fast_crypt && call.remote_sdp ? first_key_method(*call.remote_sdp) : std::nullopt;
    if (!method)
        return;
    LOG("ls_ktype=%s", method->c_str());
    call_set_session_attr(call, "crypt", *method == "X-ACrypt" ? "X-ACrypt" : "");
}

void vos_crypt_set_session_attr(call& call) {
    if (!gi_vos_crypt)
        return;
    call_set_session_attr(call, "callReferenceValue", std::to_string(call.call_reference));
    call_set_session_attr(call, "crypt", "VOS2000");
}

void n2c_crypt_set_session_attr(call& call) {
    if (gi_n2c_crypt)
        call_set_session_attr(call, "crypt", "N2C");
}

void ecm_crypt_set_session_attr(call& call) {
    if (gi_ecm_crypt)
        call_set_session_attr(call, "crypt", "ECM");
}

/// Tells the gateway to cipher the RTP as we cipher the signalling.
void set_cipher_attributes(call& call) {
    fast_crypt_set_session_attr(call);
    vos_crypt_set_session_attr(call);
    n2c_crypt_set_session_attr(call);
    ecm_crypt_set_session_attr(call);
}

bool create_session(call& call) {
    mgcli* client = line_of(call).gateway.client.get();
    call.session_id = client ? client->create_session().value_or(no_session) : no_session;
    return call.session_id != no_session;
}

/// Without a session there is no channel to open either.
bool open_channel(call& call, const sockaddr_in& peer) {
    if (client_of(call) && client_of(call)->open_channel(call.session_id, {.id = call_channel_id, .remote_rtcp = peer}))
        return true;
    LOG("open channel error!");
    return false;
}

bool set_channel(call& call, channel_info channel) {
    channel.id = call_channel_id;
    return client_of(call) && client_of(call)->set_channel_info(call.session_id, call_channel_id, channel);
}

bool set_enable(call& call, channel_enable mode) {
    return client_of(call) && client_of(call)->set_channel_enable(call.session_id, call_channel_id, mode);
}

using media_finder = const sdp_media_t* (*)(const sdp_message_t&);

const sdp_media_t* find_image_media(const sdp_message_t& sdp) { return find_media(sdp, "image"); }

/// The same, telling each media that it looks at. Port 0 refuses the stream, which then cannot carry a fax.
const sdp_media_t* find_remote_image_media(const sdp_message_t& sdp) {
    for (const sdp_media_t& media : medias_of(sdp)) {
        LOG("media %s", media.m_media);
        if (is_media(media, "image"))
            return media_port(media) != 0 ? &media : nullptr;
    }
    return nullptr;
}

const sdp_media_t* media_in(const sip_sdp& sdp, media_finder find) { return sdp ? find(*sdp) : nullptr; }

enum class ends { remote, both };

/// Sets a format with the addresses of the remote media, and of the local one too when that is given.
/// `sdp_payload` is the number that the log gives the format.
bool describe_channel(call& call, const media_fmt& format, int sdp_payload, const sdp_media_t* remote,
                      const sdp_media_t* local, ends which) {
    if (!remote || (which == ends::both && !local)) {
        LOG_FAILED();
        return false;
    }
    const auto port = [](const sdp_media_t* media) { return media_port(*media); };
    const ztext host = media_address(*call.remote_sdp, *remote);
    LOG("addr:%s  port:%s  type:%d type_name:%s rate:%d", host.c_str(), ztext{remote->m_port}.c_str(), sdp_payload,
        format.name.c_str(), format.clock_rate);
    if (which == ends::both)
        LOG("name:%s", format.name.c_str());
    const in_addr peer = sdp_c_addr_resolver(phone_of(call), host, call.account).value_or(in_addr{});
    channel_info channel{.remote_rtp = make_sockaddr_in(peer, port(remote)),
                         .remote_rtcp = make_sockaddr_in(peer, port(remote) + 1),
                         .format = format};
    if (which == ends::both) {
        const in_addr own = parse_ipv4(media_address(*call.local_sdp, *local)).value_or(in_addr{});
        channel.local_rtp = make_sockaddr_in(own, port(local));
        channel.local_rtcp = make_sockaddr_in(own, port(local) + 1);
    }
    return set_channel(call, channel);
}

/// The table keeps the names of the list made last, but the gateways of the lines may name a codec each in its own way.
void name_as_gateway_does(const call& call, media_fmt& format) {
    const mgcli* client = line_of(call).gateway.client.get();
    const mg_item* row = find_mg_item_by_mg(format.name);
    if (const media_fmt* own = client && row ? find_device_codec(client->getinfo().devices, *row) : nullptr)
        format.name = own->name;
}

bool describe_voice(call& call, const sdp_message_t* deciding, ends which) {
    if (!deciding) {
        LOG_FAILED();
        return false;
    }
    auto chosen = choose_voice_codec(call, *deciding);
    if (!chosen)
        return false;
    name_as_gateway_does(call, chosen->format);
    const sdp_media_t* remote = call.remote_sdp ? find_peer_voice_media(call, *call.remote_sdp) : nullptr;
    return describe_channel(call, chosen->format, chosen->sdp_payload, remote,
                            media_in(call.local_sdp, find_voice_media), which);
}

bool describe_fax(call& call, const sdp_message_t* deciding, int t38_flags, ends which) {
    if (!deciding) {
        LOG_FAILED();
        return false;
    }
    set_cipher_attributes(call);
    const sdp_media_t* remote = media_in(call.remote_sdp, find_remote_image_media);
    const sdp_media_t* local = media_in(call.local_sdp, find_image_media);
    if (!remote || (which == ends::both && !local)) {
        LOG_FAILED();
        return false;
    }
    media_fmt format = get_t38_fmt_from_sdp(*deciding);
    format.bit_rate = t38_flags;
    format.clock_rate = 1; // the gateway always transfers the training check
    LOG(which == ends::both ? "name:%s" : "fmt.name=%s", format.name.c_str());
    call.t38_pending = false; // the switch is made, or the gateway has refused it
    return describe_channel(call, format, format.payload_type, remote, local, which);
}

void phone_set_rfc2833_channel_info(call& call) {
    LOG_CHECKPOINT();
    const auto payload = get_sdp_payload_type(call, *call.remote_sdp);
    if (!payload) {
        LOG_FAILED();
        return;
    }
    const media_fmt format{.name = "rfc2833", .payload_type = static_cast<std::uint8_t>(*payload)};
    LOG("name:%s payload type:%d", format.name.c_str(), *payload);
    set_channel(call, {.mode = mg_mode_telephone_event, .format = format});
}

} // namespace

bool call_open_media(call& call, const sockaddr_in& peer) {
    LOG("open media");
    create_session(call);
    return open_channel(call, peer);
}

bool phone_open_media(call& call) {
    LOG("open media");
    if (!create_session(call)) {
        LOG_FAILED();
        return false;
    }
    LOG("session id = %d", call.session_id);
    set_cipher_attributes(call);
    return open_channel(call, phone_of(call).server_address);
}

bool call_has_media(const call& call) { return client_of(call) && client_of(call)->session_is_usable(call.session_id); }

bool phone_init_media(call& call, format_from source, afterwards then) {
    LOG("phone init media");
    set_cipher_attributes(call);
    const bool answer_anew = source == format_from::remote_sdp;
    const sip_sdp answer = answer_anew && call.remote_sdp ? line_create_local_sdp(call, *call.remote_sdp) : nullptr;
    if (!describe_voice(call, (answer_anew ? answer : call.local_sdp).get(), ends::remote))
        return false;
    if (then == afterwards::enable) {
        LOG_CHECKPOINT();
        if (!set_enable(call, channel_enable::on)) {
            LOG_CHECKPOINT();
            return false;
        }
    }
    phone_set_rfc2833_channel_info(call);
    return true;
}

bool phone_set_channel_info(call& call) {
    LOG_CHECKPOINT();
    set_cipher_attributes(call);
    if (!describe_voice(call, call.remote_sdp.get(), ends::both))
        return false;
    phone_set_rfc2833_channel_info(call);
    return true;
}

bool phone_init_t38_media(call& call, format_from source, int t38_flags) {
    LOG("phone init T38Fax media");
    const bool use_local = source == format_from::local_sdp;
    LOG("%s", use_local ? "use local sdp" : "use remote sdp");
    return describe_fax(call, (use_local ? call.local_sdp : call.remote_sdp).get(), t38_flags, ends::remote) &&
           set_enable(call, channel_enable::on);
}

bool phone_set_t38_channel_info(call& call, int t38_flags) {
    LOG_CHECKPOINT();
    if (!describe_fax(call, call.remote_sdp.get(), t38_flags, ends::both))
        return false;
    LOG_CHECKPOINT();
    return true;
}

bool phone_start_answered_media(call& call) {
    return call.t38_pending ? phone_init_t38_media(call, format_from::local_sdp, 0)
                            : phone_init_media(call, format_from::local_sdp);
}

t38_switch phone_switch_to_t38(call& call, int t38_flags) {
    phone_close_media(call);
    const bool opened = phone_open_media(call);
    if (opened && phone_set_t38_channel_info(call, t38_flags))
        return t38_switch::done;
    LOG_FAILED();
    phone_close_media(call);
    return opened ? t38_switch::refused : t38_switch::no_channel;
}

bool phone_enable_media(call& call) {
    LOG("enable media");
    set_cipher_attributes(call);
    return set_enable(call, channel_enable::on);
}

bool phone_disable_media(call& call) {
    if (set_enable(call, channel_enable::off))
        return true;
    LOG_CHECKPOINT();
    return false;
}

bool phone_enable_media_conf(call& call) {
    if (!phone_disable_media(call)) {
        LOG("disable media error!");
        return false;
    }
    if (!set_enable(call, channel_enable::conference)) {
        LOG("enable conference error!");
        return false;
    }
    return true;
}

void phone_close_media(call& call) {
    LOG_CHECKPOINT();
    LOG("phone close media");
    call_close_media(call);
}

bool phone_close_channel(call& call) {
    if (client_of(call) && client_of(call)->close_channel(call.session_id, call_channel_id))
        return true;
    LOG_CHECKPOINT();
    return false;
}

bool call_set_session_attr(call& call, ztext name, ztext value) {
    return client_of(call) && client_of(call)->set_session_attr(call.session_id, name, value);
}

bool call_send_dtmf_event(call& call, char key) {
    LOG("send '%c' to mg,payload type=%d", key, call.dtmf_payload_type);
    const std::uint8_t data[] = {static_cast<std::uint8_t>(call.dtmf_payload_type), static_cast<std::uint8_t>(key)};
    return client_of(call) && client_of(call)->send_event({mg_event_dtmf, call.session_id, call_channel_id, data});
}

} // namespace tipring
