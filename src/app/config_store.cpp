#include "app/config_store.h"

#include "agent/offer_answer.h"
#include "app/config.h"
#include "runtime/log.h"
#include "runtime/syscfg.h"

namespace tipring {
namespace {

constexpr int max_accounts = 20;

/// Far more than any device has, so that a wrong value cannot take all its memory.
constexpr int max_groups = 1000;

using group_table = std::vector<std::unique_ptr<group>>;

/// Empty also when the key is not set.
ztext value_of(ztext key) { return getcfg(key).value_or(""); }

void read_dtmf_keys() {
    if (const auto method = getcfg("SIP_OUTBAND_DTMF_TYPE"); method && value_of("INBAND_DTMF") != "1")
        gi_outband_dtmf_type = static_cast<dtmf_type>(to_int(*method));
    if (const auto payload = getcfg("DTMF_PAYLOAD_TYPE"))
        gi_dtmf_pt = std::clamp(to_int(*payload), 96, 127); // the dynamic payload types
    if (const auto pound = getcfg("POUND_KEY_AS_DIGIT"))
        gi_pound_key_as_digit = to_int(*pound) != 0;
}

void read_phone_keys(phone& phone) {
    phone.server = value_of("SIP_REGISTRAR");
    phone.proxy = value_of("SIP_PROXY");
    phone.domain = value_of("SIP_HOME_DOMAIN");
    complete_servers(phone.server, phone.proxy, phone.domain);
    read_dtmf_keys();
    phone.message_waiting = to_int(value_of("SIP_MWI")) != 0;
    if (value_of("SIP_P2P_ENABLE") == "1")
        gi_p2p = P2P_REQUESTED;
    if (value_of("SIP_VIRTUAL_RB_TONE") == "1")
        gi_virtual_rb_tone = true;
    if (const auto agent = gi_user_agent ? getcfg("VENID") : std::nullopt) {
        phone.user_agent = agent_toupper(*agent);
        LOG_RED("user agent: %s", phone.user_agent.c_str());
    }
    if (const ztext traversal = value_of("SIP_NAT_TRAVERSAL"); traversal.empty() || traversal == "STUN")
        set_stun_server(phone, value_of("SIP_STUN_SERVER"));
    phone.public_address = value_of("SIP_PORTFWD_GW");
    phone.local_port = number_or(value_of("SIP_LOCAL_PORT"), default_sip_port);
    LOG("SIP_LOCAL_IP:%s SIP_LOCAL_PORT:%d", phone.public_address.c_str(), phone.local_port);
}

/// The group that a key names, or null.
group* group_by_key(const group_table& groups, const std::string& key, int fallback) {
    LOG_RED("%s=%s", key.c_str(), value_of(key).c_str());
    const int index = number_or(value_of(key), fallback);
    return index >= 0 && index < std::ssize(groups) ? groups[index].get() : nullptr;
}

void override_with(std::string& path, const std::string& key) {
    if (const ztext value = value_of(key); !value.empty())
        path = value;
}

void read_lines(const group_table& groups) {
    for (int index = 0; group* group = group_by_key(groups, format("SIP_LINE%d_GROUP", index), index); ++index) {
        line& line = group->lines.push_back(line_create(*group, index));
        override_with(line.gateway.address, format("SIP_LINE%d_MG", index));
        override_with(*line.ui.address, format("SIP_LINE%d_UI", index));
        override_with(line.ui.local_path, format("SIP_LINE%d_UI_CLI", index));
        LOG("line ui cli%d:%s", index, line.ui.local_path.c_str());
    }
}

std::string account_key(int id, const char* name) { return format("SIP_CONTACT%d_%s", id, name); }

void read_numbers(alias& account) {
    for (int index = 0; index < numbers_per_account; ++index) {
        const auto value = [&](const char* name) {
            return value_of(account_key(account.i_id, name) + (index == 0 ? "" : format("_%d", index + 1)));
        };
        add_number(account, index,
                   {value("DIAL_DIGITS"), value("DISPLAY_NAME"), value("LOGIN"), value("PASSWD"), value("GW_PREFIX")});
    }
}

bool read_account(alias& account) {
    const auto value = [&](const char* name) { return value_of(account_key(account.i_id, name)); };
    read_numbers(account);
    if (account.numbers.empty()) {
        LOG("no dial digit error!");
        return false;
    }
    const bool has_own_server = !value("SERVER").empty() || !value("PROXY").empty();
    account.server = has_own_server ? value("SERVER") : phone_of(account).server;
    account.proxy = has_own_server ? value("PROXY") : phone_of(account).proxy;
    account.home_domain = value("HOME_DOMAIN");
    complete_servers(account.server, account.proxy, account.home_domain);
    if (account.server.empty()) {
        LOG("alias proxy or server not  set ");
        return false;
    }
    LOG("server:%s domain:%s proxy:%s", account.server.c_str(), account.home_domain.c_str(), account.proxy.c_str());
    account.s_outbound_proxy = value("OUTBOUND_PROXY");
    account.forward = static_cast<forward_type>(to_int(value("FORWARD_TYPE")));
    account.forward_number = value("FORWARD_NUMBER");
    account.expiry = registration_expiry(value("EXPIRED"));
    set_subscribe_expiry(account, value("SUBSCRIBE_EXPIRED"));
    const auto waiting = getcfg(account_key(account.i_id, "CALL_WAIT"));
    account.call_waiting = waiting ? to_int(*waiting) : gi_is_waiting;
    return true;
}

void add_account(group& group, std::unique_ptr<alias> account) {
    if (gi_alias_codec)
        alias_media_init(*account);
    group.accounts.push_back(std::move(account));
}

/// False when there is none.
bool read_accounts(const group_table& groups) {
    bool found = false;
    for (int id = 0; id < max_accounts; ++id) {
        const std::string key = account_key(id, "GROUP");
        group* group = value_of(key).empty() ? nullptr : group_by_key(groups, key, -1);
        if (!group || value_of(account_key(id, "DISABLE")) == "1")
            continue;
        auto account = obj_create<alias>(*group);
        account->i_id = id;
        if (!read_account(*account))
            continue;
        add_account(*group, std::move(account));
        found = true;
    }
    return found;
}

void add_p2p_account(group& group) {
    auto account = obj_create<alias>(group);
    add_p2p_number(*account);
    account->server = account->proxy = account->home_domain = device_address();
    add_account(group, std::move(account));
    gi_no_keepalive = false;
    gi_p2p = P2P_IN_USE;
}

} // namespace

bool phone_set_config_from_syscfg(phone& phone) {
    read_phone_keys(phone);
    const ztext count = value_of("SIP_GROUP_NUM");
    if (count.empty()) {
        LOG("group num not set!");
        return false;
    }
    group_table groups(std::clamp(to_int(count), 0, max_groups));
    for (auto& each : groups)
        each = obj_create<group>(phone);
    read_lines(groups);
    if (!read_accounts(groups) && gi_p2p != P2P_OFF && !groups.empty())
        add_p2p_account(*groups.front());
    for (auto& each : groups) // the phone has them in descending order
        if (!each->lines.empty() && !each->accounts.empty())
            phone.groups.push(std::move(each));
    return true;
}

} // namespace tipring
