#include "transport/nat.h"

#include "agent/hosts.h"
#include "agent/send.h"
#include "runtime/log.h"

namespace tipring {
namespace {

constexpr std::uint8_t keepalive_packet[] = {'\r', '\n', '\0'};
constexpr int stun_requests_kept = 4;

hop hop_of(std::string_view server, int default_port) {
    auto [host, port] = split_host_port(server, default_port);
    return {std::move(host), port};
}

bool is_stun_server(const phone& phone, const sockaddr_in& sender) {
    const hop server = hop_of(phone.stun_server, default_stun_port);
    const auto address = known_address(phone, server.host);
    return address && same_endpoint(make_sockaddr_in(*address, server.port), sender);
}

bool answers_our_request(phone& phone, const stun_message& answer) {
    const stun_id* asked = phone.stun_requests.search([&](const stun_id& id) { return id == answer.id; });
    return asked && phone.stun_requests.remove(*asked);
}

void set_public_address(phone& phone, const sockaddr_in& mapped) {
    phone.public_address = port_of(mapped) == default_sip_port ? to_text(mapped.sin_addr) : to_text(mapped);
    LOG("NAT IP:%s:%d", phone.public_address.c_str(), port_of(mapped));
}

} // namespace

timer_next phone_check_keepalive(phone& phone) {
    using std::chrono::round;
    if (gi_no_keepalive) {
        LOG("no keepalive!");
    } else if (round<seconds>(monotonic_now() - phone.last_activity) < keepalive_exp) {
        LOG("no need to keepalive!");
    } else {
        LOG("UDP keepalive!");
        for (const group& group : phone.groups)
            for (const alias& account : group.accounts)
                if (!account.server.empty())
                    sip_sendto(app_of(phone), keepalive_packet, hop_of(account.server, default_sip_port));
        phone_keepalive(phone);
    }
    return timer_next::repeat;
}

timer_next phone_stun(phone& phone) {
    LOG("stun msg sending!");
    const hop server = hop_of(phone.stun_server, default_stun_port);
    LOG("STUN server:%s, gs_buffer:%s", phone.stun_server.c_str(), server.host.c_str());
    const stun_message request = stunBuildReqSimple("", false, false, 0);
    if (phone.stun_requests.count() == stun_requests_kept)
        phone.stun_requests.pop();
    phone.stun_requests.push_back(request.id);
    sip_sendto(app_of(phone), stunEncodeMessage(request, "", true), server);
    return timer_next::repeat;
}

timer_next phone_relay(phone& phone) {
    if (relay_keepalive(*phone.tunnel))
        return timer_next::repeat;
    LOG_RED("the relay server is lost");
    log_exit(-1);
}

bool transport_stun_filter(phone& phone, byte_view datagram, const sockaddr_in& sender) {
    const auto answer = stunParseMessage(datagram, false);
    if (!answer || answer->type != stun_binding_response || !answer->mapped_address || !gi_is_stun ||
        !is_stun_server(phone, sender) || !answers_our_request(phone, *answer))
        return false;
    set_public_address(phone, answer->mapped_address->endpoint);
    if (!std::exchange(phone.g_stun_ok, true)) {
        ktimer_rearm(phone, 30s, phone_stun);
        phone.on_public_address(phone);
    }
    return true;
}

} // namespace tipring
