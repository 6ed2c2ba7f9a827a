#include "runtime/text.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tipring {
namespace {

constexpr std::string_view white_space = " \t\n\v\f\r";

/// Puts `with` in place of each control character that `replaced` names. Most texts have none, which a word of eight
/// bytes tells at once.
void replace_controls(std::span<char> rest, char with, auto replaced) {
    const auto is_replaced = [replaced](unsigned char c) { return (c < 0x20 || c == 0x7F) && replaced(c); };
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    for (; rest.size() >= 8; rest = rest.subspan(8)) {
        std::uint64_t word;
        std::memcpy(&word, rest.data(), 8);
        const std::uint64_t deleted = word ^ (0x7F * ones);
        if ((((word - 0x20 * ones) & ~word) | ((deleted - ones) & ~deleted)) & highs)
            std::ranges::replace_if(rest.first(8), is_replaced, with);
    }
    std::ranges::replace_if(rest, is_replaced, with);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

std::string format(const char* pattern, ...) {
    char small[256];
    va_list arguments;
    va_start(arguments, pattern);
    const auto length = static_cast<size_t>(std::max(0, std::vsnprintf(small, sizeof small, pattern, arguments)));
    va_end(arguments);
    if (length < sizeof small)
        return {small, length};
    std::string text(length, '\0');
    va_start(arguments, pattern);
    std::vsnprintf(text.data(), length + 1, pattern, arguments);
    va_end(arguments);
    return text;
}

bool equals_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return equals_nocase(text.substr(0, prefix.size()), prefix);
}

bool contains(std::string_view text, std::string_view piece) { return text.find(piece) != std::string_view::npos; }

std::string_view chop(std::string_view text) {
    text = text_from(text, text.find_first_not_of(white_space));
    return text.substr(0, text.find_last_not_of(white_space) + 1);
}

std::string_view text_from(std::string_view text, std::size_t position) {
    return text.substr(std::min(position, text.size()));
}

std::string_view text_before(std::string_view text, char mark) { return text.substr(0, text.find(mark)); }

std::string_view text_after(std::string_view text, char mark) {
    return text_from(text, text_before(text, mark).size() + 1);
}

std::string_view next_field(std::string_view& rest, char separator) {
    const std::string_view field = text_before(rest, separator);
    rest = text_from(rest, field.size() + 1);
    return field;
}

std::string printable(std::string_view text) {
    std::string result{text};
    make_printable(result);
    return result;
}

void make_printable(std::string& text, std::size_t from) {
    replace_controls(std::span{text}.subspan(std::min(from, text.size())), ' ', [](unsigned char) { return true; });
}

void make_loggable(std::span<char> text) {
    replace_controls(text, '?', [](unsigned char c) { return c != '\t' && c != '\n' && c != '\r'; });
}

int to_int(std::string_view text) {
    const long long value = std::strtoll(std::string{text}.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

std::uint32_t to_unsigned(ztext text) {
    return static_cast<std::uint32_t>(
        std::min<unsigned long long>(std::strtoull(text.c_str(), nullptr, 0), UINT32_MAX));
}

std::string to_hex(byte_view bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes)
        text += {digits[byte >> 4], digits[byte & 0x0F]};
    return text;
}

} // namespace tipring
