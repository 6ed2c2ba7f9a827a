#include "control/idle.h"

#include "agent/dial.h"
#include "agent/registration.h"
#include "control/texts.h"

namespace tipring {
namespace {

bool say(line& line, std::string_view text) {
    line_say(line, UI_DEFAULT, {text});
    return true;
}

/// No 200 will come for an account that never registers, so the line has to be told that it can be used.
void line_login_timer(line& line) { line_change_state(line, LNE_CONNECT); }

} // namespace

bool on_idle_lue_hook_on(line& line) {
    line_say(line, UI_DEFAULT, {"dial", "dl"});
    line_say(line, UI_OLD, {"dl"});
    return true;
}

bool on_idle_lne_disconnect(line& line) {
    line_say(line, UI_DEFAULT, {"RSIP"});
    line_say(line, UI_OLD, {"FAIL"});
    return true;
}

bool on_idle_lne_refresh(line& line) {
    line_show_pending_call(line);
    return true;
}

bool on_idle_lue_logout(line& line) {
    for (alias& account : group_of(line).accounts)
        alias_unregister(account);
    return true;
}

bool on_logout_lue_login(line& line) {
    for (alias& account : group_of(line).accounts)
        alias_register(account);
    if (group_of(line).accounts.search(alias_never_registers))
        ktimer_set(line, 0ms, line_login_timer);
    line_ui_cmd(line, "login");
    return true;
}

bool on_idle_error_lue_hook_on(line& line) {
    if (gi_p2p != P2P_OFF)
        return on_idle_lue_hook_on(line);
    line_say(line, UI_DEFAULT, {"idle", "bz"});
    line_say(line, UI_OLD, {"hu"});
    line_set_reason(line, "reason: NOT LOGIN\n");
    return true;
}

bool on_idle_error_lne_connect(line& line) {
    const alias* account = get_registered_alias(group_of(line));
    line_say(line, UI_DEFAULT, {account && account->state == REG_OK ? format("SVRD%d", account->i_id) : "SVRD"});
    line_say(line, UI_OLD, {"LOGIN"});
    return true;
}

bool on_idle_error_lne_auth(line& line) { return say(line, "AUTH"); }

bool on_idle_error_lne_reauth(line& line) { return say(line, "REAUTH"); }

bool on_idle_error_lne_errid(line& line) { return say(line, "ERRID"); }

bool on_dial_lue_hook_off(line& line) {
    line_say(line, UI_DEFAULT, {"ss"});
    show_idle(line);
    line.rpid.reset();
    return true;
}

bool on_dial_lue_input(line& line) {
    line_take_dial_text(line);
    if (!line_place_call(line))
        return false;
    show_connecting(line);
    if (gi_virtual_rb_tone)
        line_say(line, UI_DEFAULT, {"wt"});
    return true;
}

bool on_dial_lne_disconnect(line& line) {
    line_say(line, UI_DEFAULT, {"RSIP", "idle", "bz"});
    line_say(line, UI_OLD, {"FAIL"});
    line_set_reason(line, "reason: NOT LOGIN\n");
    return true;
}

bool on_dial_error_lne_connect(line& line) {
    line_say(line, UI_DEFAULT, {"SVRD", "dial", "dl"});
    line_say(line, UI_OLD, {"LOGIN"});
    return true;
}

void line_cut_dial_text(line& line) {
    if (!gi_pound_key_as_digit && !gi_mul_svr && !gi_mul_num && line.dial_text.size() > 1)
        line.dial_text.resize(std::min(line.dial_text.size(), line.dial_text.rfind('#')));
}

void line_take_dial_text(line& line) {
    line.dial_text = line.ui_input;
    line.transfer_target.clear();
    line_cut_dial_text(line);
}

bool line_place_call(line& line) {
    const invite_result result = phone_invite(line, line.dial_text);
    if (result == invite_result::sent)
        return true;
    line_say(line, UI_DEFAULT,
             {"ss", display(result == invite_result::no_account ? "NOT REGISTERED" : "LINE ERROR"), "bz"});
    return false;
}

void show_connecting(line& line) {
    line_say(line, UI_DEFAULT, {"ss", display("CONNECTING " + line.dial_text)});
    line_set_reason(line, format("number: %s\n", line.dial_text.c_str()));
}

} // namespace tipring
