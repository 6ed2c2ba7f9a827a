#include "app/config.h"

#include "runtime/syscfg.h"

namespace tipring {

int number_or(std::string_view text, int fallback) { return text.empty() ? fallback : to_int(text); }

std::string agent_toupper(std::string_view text) {
    std::string upper = printable(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

void complete_servers(std::string& server, std::string& proxy, std::string& domain) {
    if (server.empty())
        server = proxy;
    if (proxy.empty())
        proxy = server;
    if (domain.empty())
        domain = text_before(server, ':');
}

void set_stun_server(phone& phone, std::string_view server) {
    phone.stun_server = server;
    gi_is_stun = !server.empty();
}

ztext device_address() {
    const ztext address = getsyscfg("@eth0_ip").value_or("");
    return address.empty() ? "127.0.0.1" : address;
}

std::unique_ptr<line> line_create(group& group, int index) {
    auto created = obj_create<line>(group);
    created->number = index + 1;
    created->t38_enabled = gi_t38 && index < 2;
    created->gateway.address = format("/tmp/mg%d", index);
    created->ui.address = format("/tmp/.ippui%d", index);
    created->ui.local_path = format("/tmp/.ippui_cli%d", index);
    return created;
}

void add_number(alias& account, int index, const number_config& config) {
    if (config.dial_digits.empty())
        return;
    contact& number = account.numbers.push_back(obj_create<contact>(account));
    number.index = index;
    number.dial_digits = config.dial_digits;
    number.display_name = config.display_name;
    number.login = config.login;
    number.password = config.password;
    number.gw_prefix = config.gw_prefix;
    account.default_number = account.numbers.first();
}

void add_p2p_number(alias& account) {
    add_number(account, 0, {.dial_digits = device_address(), .display_name = "P2P"});
}

int registration_expiry(std::string_view text) {
    const int expiry = number_or(text, default_expiry);
    return expiry < 0 ? default_expiry : expiry;
}

void set_subscribe_expiry(alias& account, std::string_view text) {
    if (const int expiry = to_int(text); expiry > 0)
        account.mwi.expiry = expiry;
}

} // namespace tipring
