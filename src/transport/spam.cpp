#include "transport/spam.h"

#include "runtime/log.h"
#include "runtime/settings.h"

#include <algorithm>
#include <array>
#include <regex.h>

namespace tipring {
namespace {

constexpr const char* gs_spam_pattern =
    "486 *[Dd][Oo] *[Nn][Oo][Tt] *[Dd][Ii][Ss][Tt][Uu][Rr][Bb].*[Uu][Ss][Ee][Rr]-[Aa][Gg][Ee][Nn][Tt].*RTC/1.2.*"
    "[Ss][Ee][Rr][Vv][Ee][Rr].*SJLabs-SJPhone/1.0|"
    "[Cc][Aa][Nn][Cc][Ee][Ll].*[Uu][Ss][Ee][Rr]-[Aa][Gg][Ee][Nn][Tt].*RTC/1.2.*[Ss][Ee][Rr][Vv][Ee][Rr].*"
    "SJLabs-SJPhone/1.0|"
    "[Bb][Yy][Ee].*[Uu][Ss][Ee][Rr]-[Aa][Gg][Ee][Nn][Tt].*RTC/1.2";

/// One for each alternative. The library keeps every state that it has been in, and a matcher for all three at once has
/// megabytes of them.
std::array<regex_t, 3> gt_regex;

bool compile_pattern() {
    std::string_view rest = gs_spam_pattern;
    // Anchored, each is matched in one pass over the text instead of one from each position.
    return std::ranges::all_of(gt_regex, [&](regex_t& regex) {
        return regcomp(&regex, std::string{"^.*"}.append(next_field(rest, '|')).c_str(), REG_EXTENDED | REG_NOSUB) == 0;
    });
}

bool is_spam(ztext text) {
    return std::ranges::any_of(gt_regex,
                               [&](const regex_t& regex) { return regexec(&regex, text.c_str(), 0, nullptr, 0) == 0; });
}

} // namespace

void spam_filter_start() {
    if (!gi_spam_filter || compile_pattern())
        return;
    LOG("compile spam pattern error");
    gi_spam_filter = false;
}

bool transport_spam_filter(ztext text) {
    if (!gi_spam_filter) {
        LOG("no need to check spam!");
        return false;
    }
    if (!is_spam(text))
        return false;
    LOG("msg match spam pattern!");
    return true;
}

} // namespace tipring
