#include "control/ccp.h"

#include "model/ui.h"

namespace tipring {
namespace {

constexpr std::size_t message_limit = 511;
constexpr std::size_t info_limit = 255;

struct state_name {
    line_state state;
    const char* name;
};

constexpr state_name line_state_cmd_array[] = {
    {LS_START_IN_PROGRESS, "START-IN-PROGRESS"},
    {LS_REGISTRY_FAIL, "REGISTRY-FAIL"},
    {LS_IDLE, "IDLE"},
    {LS_IDLE_ERROR, "IDLE-ERROR"},
    {LS_DIAL, "DIAL"},
    {LS_DIAL_ERROR, "DIAL-ERROR"},
    {LS_DIALING, "DIALING"},
    {LS_REMOTE_BUSY, "REMOTE-BUSY"},
    {LS_REMOTE_RINGING, "REMOTE-RINGING"},
    {LS_REMOTE_IN_PROG, "REMOTE-IN-PROG"},
    {LS_CONNECTED, "CONNECTED"},
    {LS_CALL_END, "CALL-END"},
    {LS_RINGING, "RINGING"},
    {LS_RETRIEVING, "RETRIEVING"},
    {LS_HOLDING, "HOLDING"},
    {LS_HELD, "HELD"},
    {LS_CT_DIAL, "CT-DIAL"},
    {LS_CT_WAITING, "CT-WAITING"},
    {LS_CONF_WAITING, "CONF-WAITING"},
    {LS_LOCAL_RINGING, "CT-FAILED"},
    {LS_LOCAL_CONF, "LOCAL-CONF"},
    {LS_LOGOUT, "LOGOUT"},
};

const char* name_of(line_state state) {
    for (const state_name& row : line_state_cmd_array)
        if (row.state == state)
            return row.name;
    return "UNKNOWN";
}

std::string build_info(const std::string& body) { return build_ccp_message("INFO", body.substr(0, info_limit)); }

} // namespace

std::string build_ccp_message(const char* type, const std::string& body) {
    return format("%s CCP/1.0\n%s\n", type, body.c_str()).substr(0, message_limit);
}

std::string build_state_message(const char* state_name, const std::string& reason) {
    return build_ccp_message("STATE", format("phone-state: %s\n%s\n", state_name, reason.c_str()));
}

std::string build_cdr(const char* direction, const std::string& number, const std::string& name, long start,
                      long duration) {
    return build_info(format("info-type: CDR\ndirection: %s\nnumber: %s\nname: %s\nstart: %ld\nduration: %ld\n",
                             direction, number.c_str(), name.c_str(), start, duration));
}

std::string build_register_state(const char* state) {
    return build_info(format("info-type: REGISTER\nstate: %s\n", state));
}

void line_send_state(line& line) {
    if (gi_old_ui == UI_CCP)
        line_ui_cmd(line, build_state_message(name_of(line.state), std::exchange(line.reason, {})));
}

void line_set_reason(line& line, std::string_view text) {
    line.reason.clear();
    line_add_reason(line, text);
}

void line_add_reason(line& line, std::string_view text) {
    if (gi_old_ui == UI_CCP)
        line.reason += text.substr(0, message_limit - line.reason.size());
}

} // namespace tipring
