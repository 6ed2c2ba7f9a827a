// Texts and bytes: the views that the whole daemon passes around, and the small readers that its protocols share.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tipring {

/// A view of a text that ends in a NUL, and so can go to a format or a C library. A null pointer is the empty text.
class ztext : public std::string_view {
public:
    constexpr ztext(const char* text = nullptr) : std::string_view(text ? text : "") {}
    ztext(const std::string& text) : std::string_view(text) {}
    constexpr const char* c_str() const { return data(); }
};

using byte_buffer = std::vector<std::uint8_t>;
using byte_view = std::span<const std::uint8_t>;
using byte_span = std::span<std::uint8_t>;

inline byte_view as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view as_text(byte_view bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...);

bool equals_nocase(std::string_view a, std::string_view b);
bool starts_with_nocase(std::string_view text, std::string_view prefix);
bool contains(std::string_view text, std::string_view piece);

/// The text without the white space at its two ends.
std::string_view chop(std::string_view text);

/// The text from `position` on; empty when it is shorter.
std::string_view text_from(std::string_view text, std::size_t position);

/// What stands before the first `mark`; the whole text when there is none.
std::string_view text_before(std::string_view text, char mark);

/// What follows the first `mark`; empty when there is none.
std::string_view text_after(std::string_view text, char mark);

/// Takes the text up to the first `separator`, or all of it, off the front of `rest`, and drops the separator.
std::string_view next_field(std::string_view& rest, char separator);

/// The text with a blank for each control character, so that it cannot end a line or a message that it is put into.
std::string printable(std::string_view text);

/// The same in place, for what follows position `from`.
void make_printable(std::string& text, std::size_t from = 0);

/// In place, a '?' for each control character but tab and the line ends, so that text from outside that is logged can
/// neither steer a terminal nor forge the colours that begin the log's own lines.
void make_loggable(std::span<char> text);

/// The decimal number at the start of the text, read as by atoi(); one that does not fit gives the nearest int.
int to_int(std::string_view text);

/// The number at the start of the text in any C notation (10, 0x0a, 012); one that does not fit gives the largest.
std::uint32_t to_unsigned(ztext text);

/// Two lower-case digits for each byte.
std::string to_hex(byte_view bytes);

} // namespace tipring
