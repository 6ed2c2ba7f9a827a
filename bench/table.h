// The table of figures, printed a row at a time.
#pragma once

#include "runtime/text.h"

namespace tipring::bench {

void print_heading();

/// A figure and whether it has reached its limit.
void print_row(ztext figure, ztext measured, ztext limit, bool reached, ztext beside = "");

/// A figure that must be at most `limit`.
void print_row(ztext figure, double measured, double limit, ztext unit, ztext beside = "");

/// A figure that has no limit.
void print_row(ztext figure, ztext measured, ztext beside = "");

bool all_limits_reached();

} // namespace tipring::bench
