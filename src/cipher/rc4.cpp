#include "cipher/rc4.h"

#include <numeric>

namespace tipring {

rc4_state rc4_setup(byte_view key) {
    rc4_state state;
    std::iota(state.m.begin(), state.m.end(), 0);
    for (std::size_t i = 0, j = 0; i < state.m.size(); ++i) {
        j = (j + state.m[i] + (key.empty() ? 0 : key[i % key.size()])) % 256;
        std::swap(state.m[i], state.m[j]);
    }
    return state;
}

void rc4_crypt(rc4_state& state, byte_span data) {
    auto& [x, y, m] = state;
    for (std::uint8_t& byte : data) {
        y += m[++x];
        std::swap(m[x], m[y]);
        byte ^= m[(m[x] + m[y]) % 256];
    }
}

void rc4_transform(std::string_view key, byte_span data) {
    rc4_state state = rc4_setup(as_bytes(key));
    rc4_crypt(state, data);
}

} // namespace tipring
