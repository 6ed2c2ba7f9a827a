// The messages of the CCP/1.0 dialect: state reports, call records and the registration report.
#pragma once

#include "model/line.h"

namespace tipring {

std::string build_ccp_message(const char* type, const std::string& body);
std::string build_state_message(const char* state_name, const std::string& reason);
std::string build_cdr(const char* direction, const std::string& number, const std::string& name, long start,
                      long duration);
std::string build_register_state(const char* state);

/// In that dialect, reports the line's state with its reason text, and empties that.
void line_send_state(line& line);

/// In that dialect, replace the reason text of the next report, or add to it.
void line_set_reason(line& line, std::string_view text);
void line_add_reason(line& line, std::string_view text);

} // namespace tipring
