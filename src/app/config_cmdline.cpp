#include "app/config_cmdline.h"

#include "agent/hosts.h"
#include "agent/offer_answer.h"
#include "app/config.h"
#include "runtime/log.h"

#include <sys/stat.h>

namespace tipring {
namespace {

/// The text with a dotted address for its host; none when that does not resolve.
std::optional<std::string> resolve_domain(phone& phone, std::string_view text) {
    text = chop(text);
    const auto address = sdp_c_addr_resolver(phone, text, nullptr);
    if (!address)
        return std::nullopt;
    return to_text(*address).append(text_from(text, text.find(':')));
}

/// A name that does not resolve now is kept, and start-up tries it again.
std::string server_setting(phone& phone, ztext given) {
    const auto dotted = gi_non_domain && !given.empty() ? resolve_domain(phone, given) : std::nullopt;
    return dotted.value_or(std::string{given});
}

/// The prefix "a.b.c." of the wildcards "a.b.c." and "a.b.c.x", where the last part may be any that begins with x or
/// X ("a.b.c.xxx"); none for any other text.
std::optional<std::string> is_ip_wildcard(std::string_view entry) {
    const std::string_view prefix = entry.substr(0, entry.rfind('.') + 1);
    const std::string_view last = entry.substr(prefix.size());
    if (std::count(entry.begin(), entry.end(), '.') != 3 || !(last.empty() || starts_with_nocase(last, "x")))
        return std::nullopt;
    return std::string{prefix};
}

void set_trunk_gw(alias& account, std::string_view list) {
    while (!list.empty()) {
        const std::string_view entry = chop(next_field(list, ','));
        if (entry.empty())
            continue;
        auto admitted = is_ip_wildcard(entry);
        if (!admitted)
            admitted = resolve_domain(phone_of(account), entry);
        // An entry that does not resolve stays, empty, and admits nobody: without any, everybody would be let in.
        LOG("ls_trunk_gw=%s", account.trunk_gateways.push_back(admitted.value_or("")).c_str());
    }
}

bool set_addresses(phone& phone, const cmd_config& config) {
    phone.user_agent = agent_toupper(config.agent);
    phone.server = server_setting(phone, config.server);
    phone.proxy = server_setting(phone, config.proxy);
    phone.outbound_proxy = server_setting(phone, config.outbound_proxy);
    phone.domain = config.domain;
    phone.public_address = config.port_forward;
    phone.local_port = number_or(config.local_port, default_sip_port);
    phone.message_waiting = to_int(config.mwi) != 0;
    set_stun_server(phone, config.stun_server);
    if (phone.server.empty() && phone.proxy.empty()) {
        if (gi_p2p == P2P_OFF) {
            LOG_RED("server not set!");
            return false;
        }
        phone.server = device_address();
        gi_p2p = P2P_IN_USE;
        gi_no_keepalive = true;
    }
    complete_servers(phone.server, phone.proxy, phone.domain);
    return true;
}

bool add_fixed_line(group& group, const cmd_config& config) {
    LOG_CHECKPOINT();
    if (config.mg.empty()) {
        LOG("no mg error!");
        return false;
    }
    line& line = group.lines.push(line_create(group, 0));
    line.number = 0;
    line.t38_enabled = false;
    line.gateway.address = config.mg;
    line.ui.address = config.ui.empty() ? std::nullopt : std::optional<std::string>{config.ui};
    return true;
}

/// Makes `path` the pattern's path for this index, if a pattern is given. False when that is no socket.
bool find_socket(std::string& path, std::string_view pattern, int index) {
    if (!pattern.empty()) {
        path = pattern;
        if (const std::size_t place = path.find("%d"); place != std::string::npos)
            path.replace(place, 2, std::to_string(index));
    }
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

bool names_one_path(std::string_view pattern) { return !pattern.empty() && !contains(pattern, "%d"); }

/// The group has them in descending order.
void add_probed_lines(group& group, const cmd_config& config) {
    for (int index = 0; index == 0 || !(names_one_path(config.mg) || names_one_path(config.ui)); ++index) {
        auto line = line_create(group, index);
        if (!find_socket(line->gateway.address, config.mg, index) || !find_socket(*line->ui.address, config.ui, index))
            break;
        group.lines.push(std::move(line));
    }
    LOG_CHECKPOINT();
    if (group.lines.empty()) {
        LOG("line create error, no line created!");
        log_exit(-1);
    }
}

bool add_account(group& group, const cmd_config& config) {
    const phone& phone = phone_of(group);
    alias& account = group.accounts.push_back(obj_create<alias>(group));
    for (int index = 0; index < numbers_per_account; ++index)
        add_number(account, index, config.numbers[index]);
    if (account.numbers.empty() && gi_p2p == P2P_OFF) {
        LOG("no dial digits!");
        return false;
    }
    if (account.numbers.empty())
        add_p2p_number(account);
    if (gi_alias_codec)
        alias_media_init(account);
    account.server = phone.server;
    account.proxy = phone.proxy;
    account.home_domain = phone.domain;
    if (!phone.outbound_proxy.empty())
        account.s_outbound_proxy = phone.outbound_proxy;
    account.call_waiting = gi_is_waiting;
    account.forward = static_cast<forward_type>(to_int(config.forward_type));
    account.forward_number = config.forward_number;
    account.expiry = registration_expiry(config.expiry);
    set_subscribe_expiry(account, config.subscribe_expiry);
    set_trunk_gw(account, config.trunk_gateways);
    return true;
}

} // namespace

bool phone_set_config(phone& phone, const cmd_config& config) {
    if (!set_addresses(phone, config))
        return false;
    auto only_group = obj_create<group>(phone);
    if (!gi_no_ui)
        add_probed_lines(*only_group, config);
    else if (!add_fixed_line(*only_group, config))
        return false;
    if (!add_account(*only_group, config))
        return false;
    phone.groups.push(std::move(only_group));
    return true;
}

} // namespace tipring
