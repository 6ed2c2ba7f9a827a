/*
 * Turns one text from a user interface into state on a line. The text is compared with a table of
 * prefixes, and the handler of the first match gets whatever follows the prefix. Most handlers
 * store their arguments in the line and then call line_change_state, so the fields must be set
 * before the event is raised. A text that matches no prefix becomes dial input and takes the same
 * route as LUE_INPUT.
 */
#include "link/commands.h"

#include "agent/account_services.h"
#include "agent/media.h"
#include "runtime/log.h"

namespace tipring {
namespace {

// Each command gets the text after its prefix. Most have their argument one character further on.

std::string_view argument(std::string_view rest) { return text_from(rest, 1); }

/// These arguments end in a line end, which has become a blank.
std::string_view without_last(std::string_view text) { return text.substr(0, text.size() - 1); }

// An id of three characters or fewer, or any id without gi_cs_phone, clears the field, so a choice
// made by an earlier command cannot linger.
void choose_call_id(line& line, std::string_view call_id) {
    line.chosen_call_id = gi_cs_phone && call_id.size() > 3 ? call_id : "";
}

template <line_event Event>
void raise(line& line, std::string_view) {
    line_change_state(line, Event);
}

// For "hf2 abcd" the rest is "2 abcd": the selector becomes 2 and the call id is taken from
// "abcd", past the digit and one separator. Without a digit from 1 to 4 directly after the prefix,
// both are reset before the event is raised.
template <line_event Event>
void select_and_raise(line& line, std::string_view rest) {
    const bool selects = !rest.empty() && rest[0] >= '1' && rest[0] <= '4';
    line.pending_selector = selects ? rest[0] - '0' : 0;
    choose_call_id(line, selects ? text_from(rest, 2) : "");
    line_change_state(line, Event);
}

// Its commands need an entry all the same; without one their text would fall through and be
// dialled.
void ignore(line&, std::string_view) {}

void lift(line& line, std::string_view rest) {
    choose_call_id(line, argument(rest));
    line_change_state(line, LUE_HOOK_ON);
}

// "hu 486" stores 486. A code outside 400 to 699 is stored as 0, which also replaces the code of
// an earlier hang-up.
void put_down(line& line, std::string_view rest) {
    const int code = to_int(argument(rest));
    line.reject_code = code >= 400 && code <= 699 ? code : 0;
    line_change_state(line, LUE_HOOK_OFF);
}

void fax_tone(line& line, std::string_view) {
    if (line.t38_enabled)
        line_change_state(line, LUE_T38);
}

// The order of the events is part of the command: "DISPATCH 3" raises events[2], LUE_KEEP_WAIT.
// The range check keeps the index inside the array.
void process_dispatch(line& line, std::string_view rest) {
    constexpr line_event events[] = {LUE_KEEP_HOLD, LUE_KEEP_REJECT, LUE_KEEP_WAIT, LUE_DROP_ANSWER, LUE_HOLD_ANSWER};
    if (const int choice = to_int(argument(rest)); gi_dispatch && choice >= 1 && choice <= 5)
        line_change_state(line, events[choice - 1]);
}

void send_message(line& line, std::string_view rest) { alias_message(line, argument(rest)); }

void send_notice(line& line, std::string_view rest) { alias_notify(line, argument(rest)); }

// "RPID bob" with its line end arrives here as " bob ", and both outer characters are cut. The
// last one goes whatever it is. An empty identity removes the stored one.
void set_caller_identity(line& line, std::string_view rest) {
    const std::string_view identity = without_last(argument(rest));
    line.rpid = identity.empty() ? std::nullopt : std::optional<std::string>{identity};
}

// The number goes into a global and not into the line, so it is not tied to the line that received
// the command.
void set_caller_number(line&, std::string_view rest) {
    const std::string_view number = without_last(argument(rest));
    gs_dial_digits = number.empty() ? std::nullopt : std::optional<std::string>{number};
}

// The letter follows the prefix directly, as in "HWF". Any other rest, even an empty one, reports
// working hardware.
void report_hardware(line& line, std::string_view rest) {
    line_change_state(line, rest.starts_with('F') ? LUE_HW_FAIL : LUE_HW_OK);
}

void mute_dtmf(line& line, std::string_view rest) {
    if (line.current_call)
        call_set_session_attr(*line.current_call, "dtmfstart", rest.starts_with("mute") ? "1" : "0");
}

// The match is case-sensitive and the first entry wins. No prefix in the table begins another; a
// new one that extends an existing prefix must stand before it.
struct command {
    std::string_view prefix;
    void (*run)(line&, std::string_view rest);
};

// clang-format off
constexpr command commands[] = {
    {"hd",         lift},
    {"hu",         put_down},
    {"hf",         select_and_raise<LUE_HOOK_FLASH>},
    {"ssack",      ignore},
    {":hold",      raise<LUE_HOLD>},
    {":transfer",  raise<LUE_TRANSFER>},
    {":conf",      raise<LUE_CONF>},
    {":logout",    raise<LUE_LOGOUT>},
    {":login",     raise<LUE_LOGIN>},
    {":btransfer", raise<LUE_BLIND_TRANSFER>},
    {":retrieve",  select_and_raise<LUE_RETRIEVE>},
    {"ced",        fax_tone},
    {"DISPATCH",   process_dispatch},
    {"MSG",        send_message},
    {"NTF",        send_notice},
    {"DND",        raise<LUE_DND>},
    {"RPID",       set_caller_identity},
    {"HW",         report_hardware},
    {"mdebug",     ignore},
    {"dtmf",       mute_dtmf},
    {"PNUM",       set_caller_number},
};
// clang-format on

/// A command is one line: its line ends, and any other control character, become blanks.
std::string one_line(std::string_view received) {
    // This loop only logs the positions; the replacement itself happens in printable.
    for (std::size_t at = received.find_first_of("\r\n"); at != received.npos;
         at = received.find_first_of("\r\n", at + 1))
        LOG("line end at %zu replaced by a blank", at);
    return printable(received);
}

} // namespace

void line_ui_input(line& line, std::string_view received) {
    received = text_before(received, '\0');
    // A message keeps its line ends, since its text may run over several lines.
    const std::string text = received.starts_with("MSG") ? std::string{received} : one_line(received);
    LOG("receive ui: %s", text.c_str());
    // The handlers get a view into the local text, so they must copy what is to outlast this call.
    for (const command& command : commands)
        if (text.starts_with(command.prefix))
            return command.run(line, text_from(text, command.prefix.size()));
    if (text.empty())
        return;
    line.ui_input = text;
    line_change_state(line, LUE_INPUT);
}

} // namespace tipring
