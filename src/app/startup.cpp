#include "app/startup.h"

#include "agent/account_services.h"
#include "agent/hosts.h"
#include "agent/registration.h"
#include "app/config_cmdline.h"
#include "app/config_store.h"
#include "callback/callbacks.h"
#include "cipher/keys.h"
#include "link/mgtrans.h"
#include "link/uitrans.h"
#include "model/ui.h"
#include "runtime/log.h"
#include "transport/nat.h"
#include "transport/spam.h"
#include "transport/transport.h"

namespace tipring {
namespace {

bool fail(const char* why) {
    LOG("%s", why);
    return false;
}

void set_option(int fd, int level, int name, int value) { setsockopt(fd, level, name, &value, sizeof value); }

bool bind_relay(phone& phone, const relay_config& config) {
    LOG_RED("use relay server");
    relay_walk_result result = relay_walk_servers(config);
    if (!result.handle && !result.no_socket) {
        LOG("cannot bind relay socket!");
        log_exit(-1);
    }
    phone.tunnel = std::move(result.handle);
    return phone.tunnel != nullptr;
}

/// The address that the system would send to the server from.
std::optional<in_addr> address_facing(const sockaddr_in& server) {
    const unique_fd probe = open_socket(AF_INET, SOCK_DGRAM);
    if (!probe)
        return std::nullopt;
    set_option(probe.get(), SOL_SOCKET, SO_PRIORITY, 7);
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (connect(probe.get(), as_sockaddr(server), sizeof server) != 0)
        LOG("connect error:%s", errno_text());
    else if (getsockname(probe.get(), as_sockaddr(local), &size) != 0)
        LOG("get sock error:%s", errno_text());
    else
        return local.sin_addr;
    return std::nullopt;
}

/// With 0 the messages would name no port to answer to.
bool has_local_port(const phone& phone) {
    if (phone.tunnel || is_port_number(phone.local_port))
        return true;
    LOG("local port %d is out of range", phone.local_port);
    return false;
}

bool phone_set_addr(phone& phone, ztext target) {
    LOG("server: %s", target.c_str());
    const auto [host, port] = split_host_port(target, default_sip_port);
    const auto server = find_address(phone, host, 10s);
    const auto local = server ? address_facing(make_sockaddr_in(*server, port)) : std::nullopt;
    if (!local)
        return false;
    phone.server_address = make_sockaddr_in(*server, port);
    phone.local_address = make_sockaddr_in(*local, phone.local_port);
    if (phone.public_address.empty())
        phone.public_address = to_text(phone.local_address);
    return true;
}

bool find_server(phone& phone) {
    ztext target = phone.outbound_proxy.empty() ? phone.server : phone.outbound_proxy;
    if (target.empty())
        target = phone_first_account_server(phone);
    if (target.empty()) {
        LOG("no proxy or server set");
        return fail("set addr error!");
    }
    while (!phone_set_addr(phone, target)) {
        LOG("set addr error!");
        wait_for(-1, 0, monotonic_now() + 2s);
    }
    return true;
}

void log_summary(const phone& phone, const cmd_config& config) {
    const number_config& first = config.numbers.front();
    LOG("Server =%s", phone.server.c_str());
    LOG("Domain =%s", config.domain.c_str());
    LOG("Proxy Server = %s", config.proxy.c_str());
    LOG("Stun Server =%s", config.stun_server.c_str());
    LOG("Dial Digits =%s", first.dial_digits.c_str());
    LOG("UI =%s", config.ui.c_str());
    LOG("MG =%s", config.mg.c_str());
    LOG("Client =%s", phone.public_address.c_str());
    LOG("User Name = %s", first.login.c_str());
    LOG("Display = %s", first.display_name.c_str());
}

bool open_own_socket(phone& phone) {
    phone.own_socket = open_socket(AF_INET, SOCK_DGRAM);
    if (!phone.own_socket)
        return false;
    phone.socket = phone.own_socket.get();
    set_option(phone.socket, SOL_SOCKET, SO_PRIORITY, 6);
    LOG("%s", to_text(phone.local_address).c_str());
    if (bind(phone.socket, as_sockaddr(phone.local_address), sizeof phone.local_address) == 0)
        return true;
    LOG("socket bind error:%s", errno_text());
    return false;
}

void adopt_relay_socket(phone& phone) {
    phone.socket = relay_socket_no(*phone.tunnel);
    phone.local_address = relay_getsockname(*phone.tunnel).value_or(sockaddr_in{});
    phone.local_port = port_of(phone.local_address);
    phone.public_address = to_text(phone.local_address);
}

bool phone_create_socket(phone& phone) {
    if (phone.tunnel)
        adopt_relay_socket(phone);
    else if (!open_own_socket(phone))
        return false;
    if (gi_tos != 0)
        set_option(phone.socket, IPPROTO_IP, IP_TOS, gi_tos);
    app& app = app_of(phone);
    ksock_register(app.sockets, phone.socket, {transport_send, transport_recv, transport_error}, app);
    for (group& group : phone.groups)
        group_connect_ui(group);
    return true;
}

void for_each_group(phone& phone, void (*start)(group&)) {
    for (group& group : phone.groups)
        start(group);
}

void subscribe_groups(phone& phone) {
    if (phone.message_waiting)
        for_each_group(phone, group_subscriber);
}

/// Each step goes over all groups before the next begins.
void start_groups(phone& phone) {
    for_each_group(phone, group_connect_mg);
    for_each_group(phone, group_register);
    subscribe_groups(phone);
}

/// What waited for the first STUN answer. Here the subscriptions are armed first.
void start_groups_behind_nat(phone& phone) {
    subscribe_groups(phone);
    for_each_group(phone, group_connect_mg);
    for_each_group(phone, group_register);
}

void phone_set_timer(phone& phone) {
    ktimer_set(phone, keepalive_exp, phone_check_keepalive);
    if (gi_is_stun) {
        phone.on_public_address = start_groups_behind_nat;
        ktimer_set(phone, 3s, phone_stun);
    } else {
        start_groups(phone);
    }
    if (phone.tunnel)
        ktimer_set(phone, 30s, phone_relay);
}

/// Has the user interface show the line as ready, although no account registers.
void p2p_send_dumy_login_state(phone& phone) {
    const group* first = phone.groups.first();
    if (line* ready = first ? first->lines.first() : nullptr; ready && gi_p2p == P2P_IN_USE && !gi_gateway)
        line_ui_cmd(*ready, "SVRD2");
}

} // namespace

bool app_init(app& app, const cmd_config& config) {
    phone& phone = app.phone;
    if (!phone_set_callback(phone))
        return fail("phone init error!");
    if (!resolver_start(app.resolver, "/etc/resolv.conf", "/etc/hosts"))
        return fail("resolver start error!");
    if (!cipher_load_keys() || (!config.relay.servers.empty() && !bind_relay(phone, config.relay)))
        return false;
    const bool from_keys = gi_syscfg_type != config_source::command_line;
    if (!(from_keys ? phone_set_config_from_syscfg(phone) : phone_set_config(phone, config)))
        return fail("app init error!");
    if (!has_local_port(phone) || !find_server(phone))
        return false;
    log_summary(phone, config);
    if (!phone_create_socket(phone))
        return false;
    phone_set_timer(phone);
    p2p_send_dumy_login_state(phone);
    ksock_register(app.sockets, app.resolver.socket.get(), {resolv_send, resolv_recv, resolv_error}, app.resolver);
    spam_filter_start();
    return true;
}

} // namespace tipring
