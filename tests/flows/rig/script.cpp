/*
 * Compares what a party was told with patterns and ends the flow at the first mismatch. The three
 * checks differ in how they walk the texts, but share matches() and report through fail(), with
 * both lists printed by listed().
 */
#include "flows/rig/script.h"

#include "runtime/log.h"

#include <algorithm>
#include <utility>

namespace tipring::test {
namespace {

[[noreturn]] void mismatch(const texts& actual, const texts& patterns, const std::string& heading, place at) {
    fail(heading + ":" + listed(patterns) + "\nbut got:" + listed(actual), at);
}

texts::const_iterator find_match(texts::const_iterator from, const texts& actual, const std::string& pattern) {
    return std::find_if(from, actual.end(), [&](const std::string& text) { return matches(text, pattern); });
}

} // namespace

void fail(const std::string& why, place at) {
    if (on_failure)
        on_failure(why, at);
    // Reached without a handler, or when the handler returns. The flush comes first because
    // abort() runs no exit handlers.
    log_stderr("%s:%d: %s\n", at.file, at.line, why.c_str());
    log_flush();
    std::abort();
}

bool matches(std::string_view text, std::string_view pattern) {
    const std::size_t gap = pattern.find("{}");
    if (gap == std::string_view::npos)
        return text == pattern;
    if (!text.starts_with(pattern.substr(0, gap)))
        return false;
    // A gap may be empty but cannot cross a line end. For "a {} b" and "a 12 b" the gap is at 2,
    // and the rest " b" fits once `rest` is 4.
    const std::size_t line_end = std::min(text.find('\n', gap), text.size());
    for (std::size_t rest = gap; rest <= line_end; ++rest)
        if (matches(text.substr(rest), pattern.substr(gap + 2)))
            return true;
    return false;
}

void check_exactly(const texts& actual, const texts& patterns, const std::string& what, place at) {
    if (!std::equal(actual.begin(), actual.end(), patterns.begin(), patterns.end(), matches))
        mismatch(actual, patterns, what + ": expected", at);
}

void check_in_order(const texts& actual, const texts& patterns, const std::string& what, place at) {
    auto next = actual.begin();
    for (const std::string& pattern : patterns) {
        next = find_match(next, actual, pattern);
        if (next == actual.end())
            mismatch(actual, patterns, what + ": expected, among others and in this order", at);
        // A text serves one pattern here, so a pattern given twice needs two texts; in
        // check_among() one text may serve several.
        ++next;
    }
}

void check_among(const texts& actual, const texts& patterns, const std::string& what, place at) {
    for (const std::string& pattern : patterns)
        if (find_match(actual.begin(), actual, pattern) == actual.end())
            mismatch(actual, {pattern}, what + ": expected, among others", at);
}

std::string listed(const texts& items) {
    std::string list;
    for (const std::string& item : items) {
        list += "\n    \"";
        for (const char c : item)
            list += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '"' ? "\\\"" : c == 0 ? "\\0" : std::string(1, c);
        list += "\",";
    }
    return items.empty() ? " nothing" : list;
}

texts transcript::take() {
    // Turning the loop is what records the texts, so it comes before they are taken.
    settle();
    return std::exchange(texts_, {});
}

} // namespace tipring::test
