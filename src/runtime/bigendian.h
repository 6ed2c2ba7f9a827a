// Reads and writes the big-endian fields of network messages.
#pragma once

#include "runtime/text.h"

#include <utility>

namespace tipring {

/// Takes fields off the front of a message. Reading past the end gives nothing, or 0, and leaves the reader failed,
/// so that one check after several fields is enough.
class bigendian_reader {
public:
    explicit bigendian_reader(byte_view message) : rest_(message) {}

    byte_view bytes(std::size_t count) {
        if (count > rest_.size()) {
            fail();
            return {};
        }
        return std::exchange(rest_, rest_.subspan(count)).first(count);
    }

    std::uint8_t u8() { return static_cast<std::uint8_t>(number(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
    std::uint32_t u32() { return number(4); }

    byte_view rest() const { return rest_; }
    bool failed() const { return failed_; }

    void fail() {
        failed_ = true;
        rest_ = rest_.last(0);
    }

private:
    std::uint32_t number(std::size_t size) {
        std::uint32_t value = 0;
        for (const std::uint8_t byte : bytes(size))
            value = value << 8 | byte;
        return value;
    }

    byte_view rest_;
    bool failed_ = false;
};

struct bigendian_writer {
    bigendian_writer& bytes(byte_view data) {
        written.insert(written.end(), data.begin(), data.end());
        return *this;
    }

    bigendian_writer& u8(std::size_t value) {
        written.push_back(static_cast<std::uint8_t>(value));
        return *this;
    }

    bigendian_writer& u16(std::size_t value) { return u8(value >> 8).u8(value); }
    bigendian_writer& u32(std::size_t value) { return u16(value >> 16).u16(value); }

    byte_buffer written;
};

} // namespace tipring
