// What all fuzz targets share. Each runs in a sandbox, on virtual time, and without the daemon's log in its output.
#pragma once

#include "runtime/text.h"

namespace tipring::test {

/// Each target defines this.
void fuzz_one(std::string_view input);

/// Ends the run with a finding.
[[noreturn]] void found(const std::string& fault);

inline void check(bool holds, const char* fault) {
    if (!holds)
        found(fault);
}

/// Takes a character off the front and makes a number below `count` of it. The digits stand for themselves.
unsigned take_choice(std::string_view& input, std::size_t count);

/// Takes what precedes the next `separator`, or all of the input, and drops the separator.
std::string_view take_piece(std::string_view& input, std::string_view separator);

/// Between the pieces of an input that holds several datagrams or replies.
constexpr std::string_view piece_separator = "\n==\n";

} // namespace tipring::test
