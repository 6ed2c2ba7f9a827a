#include "app/cmdline.h"

#include "control/tables.h"
#include "runtime/log.h"
#include "runtime/syscfg.h"
#include "sip/message.h"
#include "sip/stack.h"
#include "sip/wire.h"

#include <getopt.h>

namespace tipring {
namespace {

struct effect {
    int has_arg;
    void (*apply)(cmd_config&, ztext argument);
};

constexpr effect with_argument(void (*apply)(cmd_config&, ztext)) { return {required_argument, apply}; }

template <auto& Setting>
using type_of = std::remove_reference_t<decltype(Setting)>;

template <auto& Setting, auto Value>
constexpr effect choice{no_argument, [](cmd_config&, ztext) { Setting = Value; }};

template <bool& Setting>
constexpr effect flag = choice<Setting, true>;

template <auto& Setting>
constexpr effect number = with_argument([](cmd_config&, ztext value) { Setting = type_of<Setting>(to_int(value)); });

template <auto& Setting>
constexpr effect any_base = with_argument([](cmd_config&, ztext value) {
    Setting = type_of<Setting>(to_unsigned(value));
});

template <ztext cmd_config::*Field>
constexpr effect text = with_argument([](cmd_config& config, ztext value) { config.*Field = value; });

template <int Index, ztext number_config::*Field>
constexpr effect number_text = with_argument([](cmd_config& config, ztext value) {
    config.numbers[Index].*Field = value;
});

template <auto Field>
constexpr effect relay_text = with_argument([](cmd_config& config, ztext value) {
    config.relay.*Field = std::string{value};
});

template <bool relay_config::*Field>
constexpr effect relay_flag{no_argument, [](cmd_config& config, ztext) { config.relay.*Field = true; }};

void choose_ccp(cmd_config&, ztext) {
    gi_old_ui = UI_CCP;
    LOG_RED("New UI");
}

/// RTP has room for payload types up to 127, and those from 96 are the dynamic ones.
void set_dtmf_payload(cmd_config&, ztext value) {
    const int type = to_int(value);
    gi_dtmf_pt = type >= 96 && type <= 127 ? type : 101;
}

void set_pmode(cmd_config&, ztext value) {
    gi_pmode = to_int(value);
    if (gi_pmode == 1)
        gi_reg_send_star = true;
}

void set_agent(cmd_config& config, ztext value) {
    config.agent = value;
    if (!value.empty())
        gi_user_agent = true;
}

void set_relay_port(cmd_config& config, ztext value) { config.relay.port = to_int(value); }

void set_retry_interval(cmd_config&, ztext value) {
    gi_register_retry_interval = to_int(value) >= 1 ? seconds{to_int(value)} : 10s;
}

/// The socket keeps only the low byte of a larger number, which would be another type of service: it counts as none.
void set_tos(cmd_config&, ztext value) {
    const std::uint32_t tos = to_unsigned(value);
    gi_tos = tos <= 0xFF ? static_cast<int>(tos) : 0;
}

void set_rc4_key(cmd_config&, ztext value) { gs_rc4_key = value; }

void set_gateway(cmd_config&, ztext value) {
    gi_gateway = to_int(value);
    if (gi_gateway == 1)
        gi_p2p = P2P_REQUESTED;
}

struct named_option {
    ztext name; // one letter: a short option
    effect does;
};

// clang-format off
constexpr named_option options[] = {
    {"ui",               text<&cmd_config::ui>},
    {"mg",               text<&cmd_config::mg>},
    {"oldui",            choice<gi_old_ui, UI_OLD>},
    {"lport",            text<&cmd_config::local_port>},
    {"envcfg",           choice<gi_syscfg_type, config_source::environment>},
    {"syscfg",           choice<gi_syscfg_type, config_source::store>},
    {"proxy",            text<&cmd_config::proxy>},
    {"domain",           text<&cmd_config::domain>},
    {"newui",            {no_argument, choose_ccp}},
    {"dtmf",             with_argument(set_dtmf_payload)},
    {"nowait",           choice<gi_is_waiting, 0>},
    {"obdproxy",         text<&cmd_config::outbound_proxy>},
    {"spam",             flag<gi_spam_filter>},
    {"mwi",              text<&cmd_config::mwi>},
    {"mode",             number<gi_omode>},
    {"obddtmf",          number<gi_outband_dtmf_type>},
    {"portfwd",          text<&cmd_config::port_forward>},
    {"pkey",             flag<gi_pound_key_as_digit>},
    {"noalive",          flag<gi_no_keepalive>},
    {"ptime",            number<gi_ptime>},
    {"pmode",            with_argument(set_pmode)},
    {"agent",            with_argument(set_agent)},
    {"tos",              with_argument(set_tos)},
    {"relay-server",     relay_text<&relay_config::servers>},
    {"relay-port",       with_argument(set_relay_port)},
    {"relay-user",       relay_text<&relay_config::user>},
    {"relay-passwd",     relay_text<&relay_config::password>},
    {"relay-encrypt",    relay_flag<&relay_config::encrypt>},
    {"retrieve-disable", {no_argument, [](cmd_config&, ztext) {}}},
    {"update-systime",   flag<gi_update_system_time>},
    {"rereg-inval",      with_argument(set_retry_interval)},
    {"p2p",              choice<gi_p2p, P2P_REQUESTED>},
    {"vrb",              flag<gi_virtual_rb_tone>},
    {"rc4-crypt",        flag<gi_rc4_crypt>},
    {"rc4-key",          with_argument(set_rc4_key)},
    {"no-ui",            flag<gi_no_ui>},
    {"backup_svr",       flag<gi_backup_svr>},
    {"ignore_contact",   flag<gi_ignore_contact>},
    {"fast-crypt",       flag<gi_fast_crypt>},
    {"mul-svr",          flag<gi_mul_svr>},
    {"t38",              flag<gi_t38>},
    {"subscribe-expiry", text<&cmd_config::subscribe_expiry>},
    {"dnssrv-enable",    flag<gi_srv>},
    {"music-on-hold",    number<gi_lc_music_on_hold>},
    {"dispatch",         flag<gi_dispatch>},
    {"reg_409_ignore",   flag<gi_ignore_reg_409>},
    {"u1",               number_text<0, &number_config::dial_digits>},
    {"u2",               number_text<1, &number_config::dial_digits>},
    {"u3",               number_text<2, &number_config::dial_digits>},
    {"u4",               number_text<3, &number_config::dial_digits>},
    {"l1",               number_text<0, &number_config::login>},
    {"l2",               number_text<1, &number_config::login>},
    {"l3",               number_text<2, &number_config::login>},
    {"l4",               number_text<3, &number_config::login>},
    {"p1",               number_text<0, &number_config::password>},
    {"p2",               number_text<1, &number_config::password>},
    {"p3",               number_text<2, &number_config::password>},
    {"p4",               number_text<3, &number_config::password>},
    {"n1",               number_text<0, &number_config::display_name>},
    {"n2",               number_text<1, &number_config::display_name>},
    {"n3",               number_text<2, &number_config::display_name>},
    {"n4",               number_text<3, &number_config::display_name>},
    {"mul-num",          flag<gi_mul_num>},
    {"alias-codec",      flag<gi_alias_codec>},
    {"pending-lbc",      flag<gi_pending_lbc>},
    {"df-line",          number<gi_default_line>},
    {"user-type",        number<gi_user_type>},
    {"login-logout",     flag<gi_login_logout>},
    {"reg-mode",         number<gi_reg_mode>},
    {"exp-mode",         number<gi_exp_mode>},
    {"link-test",        flag<gi_link_test>},
    {"et263-crypt",      flag<gi_et263_crypt>},
    {"et263-crypt-type", number<gi_et263_crypt_t>},
    {"et263-crypt-dep",  number<gi_et263_crypt_l>},
    {"vos-crypt",        flag<gi_vos_crypt>},
    {"avs-crypt",        flag<gi_avs_crypt>},
    {"dial-on-hold",     number<gi_dial_on_hold>},
    {"early-media",      flag<gi_early_media>},
    {"n2c-crypt",        flag<gi_n2c_crypt>},
    {"auto-idle",        number<gi_auto_idle>},
    {"cid-fw-mode",      number<gi_cid_fw_mode>},
    {"gateway",          with_argument(set_gateway)},
    {"auth-mode",        number<gi_auth_mode>},
    {"ecm-crypt",        flag<gi_ecm_crypt>},
    {"non-domain",       flag<gi_non_domain>},
    {"relay-bind-ext1",  relay_flag<&relay_config::bind_ext1>},
    {"relay-udp-ext1",   relay_flag<&relay_config::udp_ext1>},
    {"max-pending-call", number<gi_max_pending_call>},
    {"console-phone",    flag<gi_cs_phone>},
    {"gw-prefix",        number_text<0, &number_config::gw_prefix>},
    {"gw-prefix2",       number_text<1, &number_config::gw_prefix>},
    {"gw-prefix3",       number_text<2, &number_config::gw_prefix>},
    {"gw-prefix4",       number_text<3, &number_config::gw_prefix>},
    {"trunk-gw",         text<&cmd_config::trunk_gateways>},
    {"s",                text<&cmd_config::server>},
    {"x",                text<&cmd_config::stun_server>},
    {"u",                number_text<0, &number_config::dial_digits>},
    {"n",                number_text<0, &number_config::display_name>},
    {"l",                number_text<0, &number_config::login>},
    {"p",                number_text<0, &number_config::password>},
    {"f",                text<&cmd_config::forward_number>},
    {"t",                text<&cmd_config::forward_type>},
    {"e",                text<&cmd_config::expiry>},
    {"r",                any_base<gi_disable_route_field>},
};
// clang-format on

/// The table as getopt_long() wants it. The long options come first, so they have the same index in both.
struct getopt_tables {
    getopt_tables() {
        for (const named_option& each : options)
            if (each.name.size() == 1)
                short_options += {each.name[0], ':'};
            else
                long_options.push_back({each.name.c_str(), each.does.has_arg, nullptr, 0});
        long_options.push_back({});
    }

    std::string short_options = ":"; // has a missing argument reported apart from an unknown option
    std::vector<option> long_options;
};

const named_option* find_short_option(int letter) {
    for (const named_option& each : options)
        if (each.name.size() == 1 && each.name[0] == letter)
            return &each;
    return nullptr;
}

const state_handle<line>& table_of_mode(int mode) {
    constexpr const state_handle<line>* tables[] = {&mode1_line_state_handle, &mode2_line_state_handle,
                                                    &mode3_line_state_handle, &mode4_line_state_handle,
                                                    &mode5_line_state_handle};
    return mode >= 1 && mode <= 5 ? *tables[mode - 1] : default_line_state_handle;
}

/// None when the key is missing or empty. A value outside the range gives the fallback.
std::optional<milliseconds> read_time(const char* key, milliseconds unit, milliseconds least, milliseconds most,
                                      milliseconds fallback) {
    const ztext value = getsyscfg(key).value_or("");
    if (value.empty())
        return std::nullopt;
    const milliseconds time = to_unsigned(value) * unit;
    return time >= least && time <= most ? time : fallback;
}

int as_int(milliseconds time) { return static_cast<int>(time.count()); }

} // namespace

void set_osip_default_value() {
    constexpr milliseconds unset = -1ms;
    const milliseconds t1 = read_time("RETRANSMIT_T1", 1ms, 200ms, 2s, 500ms).value_or(unset);
    const milliseconds t2 = read_time("RETRANSMIT_T2", 1ms, 2s, 8s, 4s).value_or(unset);
    const milliseconds non_invite = read_time("NON_INVITE_TS_EXP", 1s, 2s, 180s, 32s).value_or(unset);
    const milliseconds invite = read_time("INVITE_TS_EXP", 1s, 5s, 360s, 180s).value_or(unset);
    unanswer_exp = read_time("UNANSWER_EXP", 1s, 32s, 600s, 32s).value_or(unanswer_exp);
    unanswer_fw_exp = read_time("UNANSWER_FW_EXP", 1s, 5s, 600s, 30s).value_or(unanswer_fw_exp);
    gi_caller_drop_call_exp = read_time("CALLEE_UNANSWER_EXP", 1s, 16s, seconds{INT32_MAX}, 0s).value_or(0s);
    LOG("t1=%d t2=%d iv_ts=%d non_iv_ts=%d unanswer_exp=%d", as_int(t1), as_int(t2), as_int(invite), as_int(non_invite),
        as_int(unanswer_exp));
    set_osip_timer_value(t1, t2, non_invite, invite);
    set_osip_pound_as_alphanum(getsyscfg("SIP_MSG_POUND_AS_POUND") == "1");
    keepalive_exp =
        std::chrono::floor<seconds>(read_time("SIP_KEEPALIVE_INTERVAL", 1s, 1s, 600s, 10s).value_or(keepalive_exp));
}

bool parse_cmd(int argc, char** argv, cmd_config& config) {
    const getopt_tables tables;
    optind = 0;
    int index = 0;
    int found = 0;
    while ((found = getopt_long(argc, argv, tables.short_options.c_str(), tables.long_options.data(), &index)) != -1) {
        if (found == ':') {
            LOG_RED("option %s needs an argument", argv[optind - 1]);
            return false;
        }
        if (const named_option* known = found == 0 ? &options[index] : find_short_option(found))
            known->does.apply(config, optarg);
    }
    line_state_handle = &table_of_mode(gi_omode);
    return true;
}

} // namespace tipring
