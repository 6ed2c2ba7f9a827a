/*
 * Prints benchmark figures as rows of five columns and remembers for the whole process whether a
 * limit was missed. The numeric print_row makes texts of its numbers and hands them to the one
 * with a verdict, the only place that sets the flag. So all_limits_reached speaks for the rows
 * printed before it is asked.
 */
#include "table.h"

#include <cstdio>
#include <string>

namespace tipring::bench {
namespace {

bool missed_any = false;

void print(ztext figure, ztext measured, ztext limit, ztext verdict, ztext beside) {
    const std::string row = format("%-42s %-17s %-17s %-7s %s", figure.c_str(), measured.c_str(), limit.c_str(),
                                   verdict.c_str(), beside.c_str());
    // An empty last column leaves padding behind, which is cut off here. The flush lets a row
    // appear at once even where stdout is a pipe or a file.
    std::puts(row.substr(0, row.find_last_not_of(' ') + 1).c_str());
    std::fflush(stdout);
}

/// With as many digits as it takes for the text to fall on the same side of the limit as the figure.
std::string figure_text(double measured, double limit) {
    std::string text;
    // With a limit of 3, a figure of 3.0004 reads "3" at three and four digits, which would seem
    // to reach it, so five are printed. If nine do not suffice, the nine-digit text stands.
    for (int digits = 3; digits <= 9; ++digits)
        if (text = format("%.*g", digits, measured); (std::stod(text) <= limit) == (measured <= limit))
            break;
    return text;
}

} // namespace

void print_heading() { print("figure", "tipringd", "limit", "", "beside it"); }

void print_row(ztext figure, ztext measured, ztext limit, bool reached, ztext beside) {
    missed_any |= !reached;
    print(figure, measured, limit, reached ? "ok" : "MISSED", beside);
}

void print_row(ztext figure, double measured, double limit, ztext unit, ztext beside) {
    print_row(figure, format("%s %s", figure_text(measured, limit).c_str(), unit.c_str()),
              format("%.3g %s", limit, unit.c_str()), measured <= limit, beside);
}

void print_row(ztext figure, ztext measured, ztext beside) { print(figure, measured, "", "", beside); }

bool all_limits_reached() { return !missed_any; }

} // namespace tipring::bench
