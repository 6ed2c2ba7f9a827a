#include "transport/payload.h"

#include "cipher/avs.h"
#include "cipher/ecm.h"
#include "cipher/et263.h"
#include "cipher/fast.h"
#include "cipher/n2c.h"
#include "cipher/rc4.h"
#include "cipher/vos.h"
#include "runtime/log.h"
#include "sip/message.h"
#include "sip/wire.h"

namespace tipring {
namespace {

/// The user part of the local number that a message of ours concerns.
std::string get_vos_id_by_msg(byte_view datagram) {
    const sip_message message = osip_message_parse(as_text(datagram));
    return message ? std::string{user_of(is_response(*message) ? message->to : message->from)} : "";
}

std::optional<std::string_view> get_vos_passwd_by_id(const phone& phone, std::string_view identity) {
    if (const alias* account = phone_search_alias_by_number(phone, identity))
        return get_contact_by_dial_digits(*account, identity).password;
    LOG("no group matched!");
    return std::nullopt;
}

bool vos_encrypt_for(const phone& phone, byte_buffer& datagram) {
    const std::string identity = get_vos_id_by_msg(datagram);
    return vos_encrypt(datagram, identity, get_vos_passwd_by_id(phone, identity));
}

} // namespace

bool payload_encrypt(const phone& phone, byte_buffer& datagram) {
    if (gi_fast_crypt && datagram.size() >= fast_shortest_text)
        return fast_wrap(datagram);
    if (gi_rc4_crypt)
        rc4_transform(gs_rc4_key, datagram);
    else if (gi_et263_crypt)
        et263_crypt(datagram);
    else if (gi_vos_crypt)
        return vos_encrypt_for(phone, datagram);
    else if (gi_avs_crypt)
        return avs_encrypt(datagram);
    else if (gi_n2c_crypt)
        return n2c_encrypt(datagram);
    else if (gi_ecm_crypt)
        return ecm_encrypt(datagram);
    return true;
}

std::optional<byte_span> payload_decrypt(const phone& phone, byte_span datagram) {
    if (gi_et263_crypt)
        et263_crypt(datagram);
    else if (gi_vos_crypt)
        return vos_decrypt(datagram, [&](std::string_view identity) { return get_vos_passwd_by_id(phone, identity); });
    else if (gi_avs_crypt)
        return avs_decrypt(datagram);
    else if (gi_n2c_crypt)
        return n2c_decrypt(datagram);
    else if (gi_ecm_crypt)
        return ecm_decrypt(datagram);
    else if (gi_rc4_crypt)
        rc4_transform(gs_rc4_key, datagram);
    else if (gi_fast_crypt)
        return fast_unwrap(datagram);
    return datagram;
}

} // namespace tipring
