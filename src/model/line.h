// One telephone port: its state, its calls, and its links to the user interface and the media gateway.
#pragma once

#include "gateway/mgcli.h"
#include "model/session.h"
#include "model/states.h"
#include "runtime/ksock.h"
#include "runtime/state.h"

namespace tipring {

struct ui_link {
    std::optional<std::string> address; // none: the console
    std::string local_path;
    unique_fd socket;
    socket_address destination;
    milliseconds retry_delay{}; // grows while the peer reads nothing
    std::string console_input;  // the line being typed
};

struct gateway_link {
    std::string address;
    unique_fd monitor; // carries nothing; its end tells that the gateway went away
    std::unique_ptr<mgcli> client;
};

struct line : obj_header {
    static constexpr const char* type_name = "line";
    using event_type = line_event;
    explicit line(obj_header& group);

    int number = 0; // from 1
    bool t38_enabled = false;
    line_state state;
    ui_link ui;
    gateway_link gateway;
    codec_context codecs;

    owning_klist<call> calls; // all of them; the three members below only point at them
    call* current_call = nullptr;
    klist<call*> pending_calls; // waiting, held, or the other party of a conference
    owning_klist<ct_session> ct_sessions;

    alias* account = nullptr; // of the current or the last call
    unsigned calls_made = 0;
    int last_failure_status = 0;
    int ring_pattern = 1;
    bool flash_flag = false;
    std::string reason; // goes out with the next CCP/1.0 state report

    // What the user interface said
    std::string ui_input; // the last text that was no command
    std::string dial_text;
    std::string transfer_target; // as typed
    std::optional<std::string> rpid;
    std::string chosen_call_id;
    int pending_selector = 0; // 1 to 4: whose pending call a flash takes
    int reject_code = 0;
};

/// The table of the operation mode in use.
inline const state_handle<line>* line_state_handle = nullptr;

/// Raises an event. False when the line ignores or refuses it.
bool line_change_state(line& line, line_event event);

/// Whether the line's table has a row for the event in its present state.
bool line_takes(const line& line, line_event event);

/// Whether the peer holds the current call.
bool line_is_held(const line& line);

/// Whether the handset is up and the current call answered.
bool line_is_talking(const line& line);

/// Whether the line can take a new call.
bool line_search_idle(const line& line);
bool match_idle_line_by_id(const line& line, int number);
bool line_search_error_idle(const line& line);
bool line_search_notin_dial(const line& line);
bool line_search_dialog_uac(const line& line, const osip_message_t& response);
bool line_search_dialog_uas(const line& line, const osip_message_t& request);
bool line_search_trans_cmp(const line& line, const osip_transaction_t& transaction);

/// The idle line that has made the fewest calls; the last of equals.
line* line_search_idle2(const owning_klist<line>& lines);

/// The line with the fewest pending calls; the first of equals.
line* line_search_min_pending(const owning_klist<line>& lines);

/// The first line in LS_IDLE.
line* get_idle_line(const owning_klist<line>& lines);

/// Takes the call out of the current slot and the pending list.
void line_let_go(line& line, call& call);

/// A call that becomes the current one no longer waits to be transferred.
void line_make_current(line& line, call& call);

enum class list_end { front, back };
void line_make_pending(line& line, call& call, call_kind kind, list_end end = list_end::back);

/// Moves a pending call to the front of the list.
void line_put_first(line& line, call& call);

/// Gives `successor` the place and the kind of `old`.
void line_replace_call(line& line, call& old, call& successor);

/// The first pending call that was answered.
call* line_first_held_call(const line& line);

/// The pending call that waits to be transferred.
call* line_call_to_transfer(const line& line);

} // namespace tipring
