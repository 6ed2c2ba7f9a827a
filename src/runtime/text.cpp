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

using block = unsigned char __attribute__((vector_size(16)));

/// Puts `with` in place of each control character of `rest` other than those `kept`. Most texts have none, which a
/// block of sixteen bytes tells at once.
template <char... kept>
void replace_controls(std::span<char> rest, char with) {
    const auto replaced = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 || byte == 0x7F) && ((c != kept) && ...);
    };
    for (; rest.size() >= sizeof(block); rest = rest.subspan(sizeof(block))) {
        block bytes;
        std::memcpy(&bytes, rest.data(), sizeof bytes);
        const auto controls = ((bytes < 0x20) & ... & (bytes != static_cast<unsigned char>(kept))) | (bytes == 0x7F);
        std::uint64_t halves[2];
        std::memcpy(halves, &controls, sizeof halves);
        if (halves[0] | halves[1])
            std::ranges::replace_if(rest.first(sizeof(block)), replaced, with);
    }
    std::ranges::replace_if(rest, replaced, with);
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
    replace_controls(std::span{text}.subspan(std::min(from, text.size())), ' ');
}

void make_loggable(std::span<char> text) { replace_controls<'\t', '\n', '\r'>(text, '?'); }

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
