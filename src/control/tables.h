// The line's transition tables. Each operation mode has rows only for the states in which it differs from the default.
#pragma once

#include "model/line.h"

namespace tipring {

extern const state_handle<line> default_line_state_handle;
extern const state_handle<line> mode1_line_state_handle; // a transfer is blind at once
extern const state_handle<line> mode2_line_state_handle; // the server transfers and conferences
extern const state_handle<line> mode3_line_state_handle; // ":transfer" joins the held call to the current one
extern const state_handle<line> mode4_line_state_handle; // the server handles the flash
extern const state_handle<line> mode5_line_state_handle; // calls are handed over without REFER, and none waits

/// Mode 4's answer to being held; its table has no row that uses it.
bool mode4_on_connected_lne_held(line& line);

} // namespace tipring
