// What the line handlers tell the user interface, each text written once for all three dialects. Names and numbers
// come from outside, so they are given here without control characters, and numbers without the marks that part
// the fields of a text.
#pragma once

#include "control/ccp.h"
#include "model/ui.h"

namespace tipring {

/// Sends the texts if this is the dialect in use.
void line_say(line& line, ui_dialect dialect, ui_texts texts);

/// "display ..."
std::string display(const std::string& text);

// Who the other party is

/// As its dialog has it.
std::string call_get_user_name(const call& call);
std::string call_get_display_name(const call& call);

/// For the current call, preferring the identity that the network asserts. Without a dialog the number is the dial
/// text.
std::string line_get_user_name(const line& line);
std::string line_get_display_name(const line& line);

/// The number that texts carry for the line's account (gi_mul_svr) or for its call's number (gi_mul_num).
std::optional<int> get_line_id(const line& line);

/// The text for the status with which the line's call failed.
const char* busy_display(const line& line);

// Call records

enum class direction { incoming, outgoing };

struct call_record {
    direction way;
    std::string number;
    std::string name;
    long start = 0;
    long duration = 0;
};

call_record answered_record(const call& call);
call_record unanswered_record(const line& line, direction way);

/// The record in the default dialect.
std::string build_cdr_1(const call_record& record, std::optional<int> line_id);

/// The old dialect has no records.
void line_send_record(line& line, const call_record& record);

/// The record of a waiting call that ended unanswered.
void line_send_missed_call(line& line, const call& call);

// Displays

/// "LINE1 USED 555" and its like, where texts carry such a number.
void report_used_alias_state(line& line, const char* word);
void show_pending_call(line& line, const call& call);
void line_show_pending_call(line& line);

/// The same in the default and the CCP/1.0 dialect only.
void show_pending_unless_old(line& line);

/// The line is back at rest; with a record, the call is over.
void show_idle(line& line);
void show_idle(line& line, const call_record& record);

/// The other party has ended the call.
void show_call_end(line& line, const call_record& record);

/// The handset has dial tone while a call is held.
void show_dial_tone_on_hold(line& line);

/// The number, name and duration of the current call: as "callstate ...", and as the lines of a CCP/1.0 text.
std::string callstate_text(const line& line);
std::string call_details(const line& line);

/// Either of the two for the current call, then the pending calls and the account in use.
enum class last_line { open, ended };
void show_current_call(line& line, last_line details_end);

} // namespace tipring
