#include "transport/spam.h"

#include "runtime/log.h"
#include "runtime/settings.h"

#include <regex.h>

namespace tipring {
namespace {

constexpr const char* gs_spam_pattern =
    "486 *[Dd][Oo] *[Nn][Oo][Tt] *[Dd][Ii][Ss][Tt][Uu][Rr][Bb].*[Uu][Ss][Ee][Rr]-[Aa][Gg][Ee][Nn][Tt].*RTC/1.2.*"
    "[Ss][Ee][Rr][Vv][Ee][Rr].*SJLabs-SJPhone/1.0|"
    "[Cc][Aa][Nn][Cc][Ee][Ll].*[Uu][Ss][Ee][Rr]-[Aa][Gg][Ee][Nn][Tt].*RTC/1.2.*[Ss][Ee][Rr][Vv][Ee][Rr].*"
    "SJLabs-SJPhone/1.0|"
    "[Bb][Yy][Ee].*[Uu][Ss][Ee][Rr]-[Aa][Gg][Ee][Nn][Tt].*RTC/1.2";

regex_t gt_regex;

} // namespace

void spam_filter_start() {
    // Anchored, it is matched in one pass over the text instead of one from each position.
    if (!gi_spam_filter ||
        regcomp(&gt_regex, format("^.*(%s)", gs_spam_pattern).c_str(), REG_EXTENDED | REG_NOSUB) == 0)
        return;
    LOG("compile spam pattern error");
    gi_spam_filter = false;
}

bool transport_spam_filter(ztext text) {
    if (!gi_spam_filter) {
        LOG("no need to check spam!");
        return false;
    }
    if (regexec(&gt_regex, text.c_str(), 0, nullptr, 0) != 0)
        return false;
    LOG("msg match spam pattern!");
    return true;
}

} // namespace tipring
