#include "control/texts.h"

#include "agent/sipmsg/auth.h"
#include "sip/message.h"

namespace tipring {
namespace {

constexpr std::size_t name_limit = 255;
constexpr std::size_t display_limit = 127;

struct failure_text {
    int status;
    const char* text;
};

constexpr failure_text ict_4xx_err[] = {{404, "VACANT NUMBER"}, {408, "NO ANSWER"}, {484, "PARTIAL DIAL"}};

/// A number from outside as the texts carry it. It stands bare before a name or a time in them, so a mark that would
/// end it there, or quote or bracket what follows, is written as in a URI: %20 for a blank. A usual number is as it is.
std::string number_text(std::string_view number) {
    std::string text;
    for (const char c : number) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == 0x7F || std::string_view{"\",()"}.find(c) != std::string_view::npos)
            text += format("%%%02X", byte);
        else
            text += c;
    }
    return text;
}

std::string best_number(const call& call) {
    const std::string& asserted = call.asserted_user.empty() ? call.rpid_name : call.asserted_user;
    return asserted.empty() ? call_get_user_name(call) : number_text(asserted);
}

std::string best_name(const call& call) {
    return call.asserted_name.empty() ? call_get_display_name(call) : printable(call.asserted_name);
}

const call* call_with_dialog(const line& line) {
    return line.current_call && line.current_call->dialog ? line.current_call : nullptr;
}

std::optional<int> id_of(const alias* account, const contact* number) {
    if (gi_mul_svr && account)
        return account->i_id - 1;
    if (gi_mul_num && number)
        return number->index + 1;
    return std::nullopt;
}

bool send_line_state(line& line, const call& call, const char* word, const std::string& number) {
    const auto id = id_of(call.account, call.number);
    if (!id)
        return false;
    const std::string call_id = printable(call_get_call_id(call));
    line_ui_cmd(line, gi_cs_phone ? format("LINE%d %s %s,%s", *id, word, number.c_str(), call_id.c_str())
                                  : format("LINE%d %s %s", *id, word, number.c_str()));
    return true;
}

void send_record(line& line, const call_record& record, std::optional<int> line_id) {
    const char* const way = record.way == direction::incoming ? "IN" : "OUT";
    if (gi_old_ui == UI_DEFAULT)
        line_ui_cmd(line, build_cdr_1(record, line_id));
    else if (gi_old_ui == UI_CCP)
        line_ui_cmd(line, build_cdr(way, record.number, record.name, record.start, record.duration));
}

} // namespace

void line_say(line& line, ui_dialect dialect, ui_texts texts) {
    if (gi_old_ui == dialect)
        line_ui_cmd(line, texts);
}

std::string display(const std::string& text) { return format("display %s", text.c_str()).substr(0, display_limit); }

std::string call_get_user_name(const call& call) {
    return call.dialog ? number_text(user_of(call.dialog->remote_uri)) : "";
}

std::string call_get_display_name(const call& call) {
    return call.dialog ? printable(unq(ztext{call.dialog->remote_uri->displayname})).substr(0, name_limit) : "";
}

std::string line_get_user_name(const line& line) {
    const call* call = call_with_dialog(line);
    return call ? best_number(*call) : line.dial_text;
}

std::string line_get_display_name(const line& line) {
    const call* call = call_with_dialog(line);
    return call ? best_name(*call) : "";
}

std::optional<int> get_line_id(const line& line) {
    const auto id = id_of(line.account, line.current_call ? line.current_call->number : nullptr);
    return id == -1 ? std::nullopt : id; // the account with index 0 has no number
}

const char* busy_display(const line& line) {
    for (const failure_text& row : ict_4xx_err)
        if (row.status == line.last_failure_status)
            return row.text;
    return "LINE BUSY";
}

call_record answered_record(const call& call) {
    return {call_is_incoming(call) ? direction::incoming : direction::outgoing, best_number(call), best_name(call),
            static_cast<long>(call.answer_time), call_duration(call)};
}

call_record unanswered_record(const line& line, direction way) {
    return {way, line_get_user_name(line), line_get_display_name(line)};
}

std::string build_cdr_1(const call_record& record, std::optional<int> line_id) {
    const std::string number = line_id ? format("#%d%s", *line_id, record.number.c_str()) : record.number;
    return format("CDR %s %s \"%s\" %ld %ld", record.way == direction::incoming ? "I" : "O", number.c_str(),
                  record.name.c_str(), record.start, record.duration);
}

void line_send_record(line& line, const call_record& record) { send_record(line, record, get_line_id(line)); }

void line_send_missed_call(line& line, const call& call) {
    send_record(line, {direction::incoming, call_get_user_name(call), call_get_display_name(call)},
                id_of(call.account, nullptr));
}

void report_used_alias_state(line& line, const char* word) {
    if (line.current_call)
        send_line_state(line, *line.current_call, word, line_get_user_name(line));
}

void show_pending_call(line& line, const call& call) {
    const char* const word = call.kind == CALL_WAITING ? "INCOMING" : "PENDING";
    if (!send_line_state(line, call, word, call_get_user_name(call)) && gi_p2p != P2P_OFF && !call.account)
        line_ui_cmd(line, format("LINE1 %s P2P", word));
}

void line_show_pending_call(line& line) {
    if (line.pending_calls.empty()) {
        line_say(line, UI_DEFAULT, {"SCRI", "LED:OFF"});
        line_add_reason(line, "pending: \n");
        if (gi_mul_svr || gi_mul_num)
            line_ui_cmd(line, "LINEX NOPEND");
    } else if (gi_pending_lbc) {
        line_ui_cmd(line, "LINEX NOPEND");
        for (const call& call : line.pending_calls)
            show_pending_call(line, call);
    } else {
        const std::string number = call_get_user_name(*line.pending_calls.first());
        line_say(line, UI_DEFAULT, {format("SCRI %s pending", number.c_str()), "LED:ON"});
        line_add_reason(line, format("pending: %s\n", number.c_str()));
    }
}

void show_pending_unless_old(line& line) {
    if (gi_old_ui != UI_OLD)
        line_show_pending_call(line);
}

void show_idle(line& line) {
    line_say(line, UI_DEFAULT, {"idle"});
    show_pending_unless_old(line);
}

void show_idle(line& line, const call_record& record) {
    if (gi_old_ui == UI_CCP)
        line_send_record(line, record);
    show_idle(line);
    if (gi_old_ui == UI_DEFAULT)
        line_send_record(line, record);
}

void show_call_end(line& line, const call_record& record) {
    line_say(line, UI_DEFAULT, {"bz", "display CALL END"});
    line_say(line, UI_OLD, {"REASON CALLEND", "hu"});
    line_send_record(line, record);
}

void show_dial_tone_on_hold(line& line) { line_say(line, UI_DEFAULT, {"LED:ON", "dial", "dl"}); }

std::string callstate_text(const line& line) {
    return format("callstate %s,%s,%ld", line_get_user_name(line).c_str(), line_get_display_name(line).c_str(),
                  call_duration(*line.current_call));
}

std::string call_details(const line& line) {
    return format("number: %s\nname: %s\nduration: %ld", line_get_user_name(line).c_str(),
                  line_get_display_name(line).c_str(), call_duration(*line.current_call));
}

void show_current_call(line& line, last_line details_end) {
    line_say(line, UI_DEFAULT, {callstate_text(line)});
    line_set_reason(line, call_details(line) + (details_end == last_line::ended ? "\n" : ""));
    line_show_pending_call(line);
    report_used_alias_state(line, "USED");
}

} // namespace tipring
