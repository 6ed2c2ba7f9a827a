// Bytes written as hexadecimal digits, with blanks wherever they help the eye.
#pragma once

#include "runtime/text.h"

namespace tipring::test {

inline std::string hex(std::string digits) {
    std::erase(digits, ' ');
    return digits;
}

inline byte_buffer from_hex(const std::string& text) {
    const std::string digits = hex(text);
    byte_buffer bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::string zeros(std::size_t count) { return std::string(2 * count, '0'); }

/// A name in its field of 32 bytes.
inline std::string name_field(std::string_view name) { return to_hex(as_bytes(name)) + zeros(32 - name.size()); }

} // namespace tipring::test
