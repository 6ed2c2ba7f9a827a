// The little of the DNS wire format that the resolver and the SRV lookup read themselves.
#pragma once

#include "runtime/bigendian.h"

#include <optional>

namespace tipring {

struct dns_header {
    std::uint16_t id, flags, questions, answers, authorities, additionals;
};

/// Walks a DNS message from its header on.
class dns_reader : public bigendian_reader {
public:
    explicit dns_reader(byte_view message) : bigendian_reader(message), message_(message) {}

    dns_header header() { return {u16(), u16(), u16(), u16(), u16(), u16()}; }

    /// Follows compression pointers. A bad name gives none and leaves the reader failed.
    std::optional<std::string> name();

private:
    byte_view message_;
};

/// Case and a final dot make no difference.
bool same_dns_name(std::string_view a, std::string_view b);

} // namespace tipring
