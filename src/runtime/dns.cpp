#include "runtime/dns.h"

#include <ares.h>

namespace tipring {
namespace {

std::string_view without_final_dot(std::string_view name) { return name.substr(0, name.size() - name.ends_with('.')); }

} // namespace

std::optional<std::string> dns_reader::name() {
    char* expanded = nullptr;
    long size = 0;
    if (rest().empty() || ares_expand_name(rest().data(), message_.data(), static_cast<int>(message_.size()), &expanded,
                                           &size) != ARES_SUCCESS) {
        fail();
        return std::nullopt;
    }
    std::string text = expanded;
    ares_free_string(expanded);
    bytes(static_cast<std::size_t>(size));
    return text;
}

bool same_dns_name(std::string_view a, std::string_view b) {
    return equals_nocase(without_final_dot(a), without_final_dot(b));
}

} // namespace tipring
