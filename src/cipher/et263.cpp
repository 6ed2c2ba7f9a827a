#include "cipher/et263.h"

#include "runtime/settings.h"

#include <algorithm>

namespace tipring {
namespace {

struct et263_converter {
    std::size_t unit; // it works on a multiple of this many bytes
    void (*encrypt)(byte_span);
};

void parity_exchange_8_encrypt(byte_span data) {
    for (std::size_t i = 0; i < data.size(); i += 2)
        std::swap(data[i], data[i + 1]);
}

void parity_exchange_16_encrypt(byte_span data) {
    for (auto group = data.begin(); group != data.end(); group += 4)
        std::swap_ranges(group, group + 2, group + 2);
}

void convert_8_encrypt(byte_span data) { std::reverse(data.begin(), data.end()); }

/// Reverses the order of the byte pairs.
void convert_16_encrypt(byte_span data) {
    convert_8_encrypt(data);
    parity_exchange_8_encrypt(data);
}

et263_converter converter_of_type(int type) {
    switch (type) {
    case 2:
        return {2, convert_8_encrypt};
    case 3:
        return {4, parity_exchange_16_encrypt};
    case 4:
        return {2, parity_exchange_8_encrypt};
    default:
        return {4, convert_16_encrypt};
    }
}

} // namespace

void et263_crypt(byte_span datagram) {
    if (!gi_et263_crypt || gi_et263_crypt_l < 0)
        return;
    const auto [unit, encrypt] = converter_of_type(gi_et263_crypt_t);
    const std::size_t depth = std::min(datagram.size(), static_cast<std::size_t>(gi_et263_crypt_l));
    encrypt(datagram.first(depth - depth % unit));
}

} // namespace tipring
