// Handlers for a line without a call: lifting and putting down the handset, dialling, and following the registration.
#pragma once

#include "model/line.h"

namespace tipring {

/// For rows that only change the state.
inline bool accept_transition(line&) { return true; }

bool on_idle_lue_hook_on(line& line);
bool on_idle_lne_disconnect(line& line);
bool on_idle_lne_refresh(line& line);
bool on_idle_lue_logout(line& line);
bool on_logout_lue_login(line& line);
bool on_idle_error_lue_hook_on(line& line);
bool on_idle_error_lne_connect(line& line);
bool on_idle_error_lne_auth(line& line);
bool on_idle_error_lne_reauth(line& line);
bool on_idle_error_lne_errid(line& line);
bool on_dial_lue_hook_off(line& line);
bool on_dial_lue_input(line& line);
bool on_dial_lne_disconnect(line& line);
bool on_dial_error_lne_connect(line& line);

constexpr auto on_idle_lne_connect = on_idle_error_lne_connect;
constexpr auto on_dial_lne_refresh = on_idle_lne_refresh;
constexpr auto on_dial_error_lue_hook_off = on_dial_lue_hook_off;
constexpr auto on_registry_fail = accept_transition;
constexpr auto on_hw_fail = accept_transition;

/// Cuts the dial text at the '#' that ends a number, unless '#' has another meaning.
void line_cut_dial_text(line& line);

/// Makes the user's input the dial text, and cuts it.
void line_take_dial_text(line& line);

/// Calls the dial text. When that cannot be done, tells the user why.
bool line_place_call(line& line);

/// Shows that the dial text is being called.
void show_connecting(line& line);

} // namespace tipring
