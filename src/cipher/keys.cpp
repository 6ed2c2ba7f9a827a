#include "cipher/keys.h"

#include "cipher/avs.h"
#include "cipher/build_keys.h"
#include "cipher/ecm.h"
#include "cipher/fast.h"
#include "cipher/n2c.h"
#include "runtime/log.h"
#include "runtime/md5.h"
#include "runtime/settings.h"
#include "runtime/syscfg.h"

#include <charconv>

namespace tipring {
namespace {

template <class Bytes>
std::optional<Bytes> from_hex(std::string_view text) {
    Bytes bytes;
    if (text.size() != 2 * bytes.size())
        return std::nullopt;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char* digits = &text[2 * i];
        if (std::from_chars(digits, digits + 2, bytes[i], 16).ptr != digits + 2)
            return std::nullopt;
    }
    return bytes;
}

std::string own_fast_key() { return to_hex(MD5(as_bytes("tipring fast"))); }
std::string own_ecm_key() { return "tipandringer"; }
std::string own_n2c_table() { return to_hex(*init_security_map(n2c_map_mode::fixed)); }

std::string own_avs_table() {
    std::string table;
    for (int row = 0; row < 256; ++row)
        table += to_hex(MD5(as_bytes(format("tipring avs %d", row))));
    return table;
}

bool install_fast_key(std::string_view text) {
    const auto key = from_hex<std::array<std::uint8_t, 16>>(text);
    if (key)
        set_crypto_key(*key, fast_key_kind);
    return key.has_value();
}

bool install_ecm_key(std::string_view text) {
    ecm_crypt_init(text);
    return true;
}

bool install_avs_table(std::string_view text) {
    const auto table = from_hex<avs_table>(text);
    if (table)
        avs_set_table(*table);
    return table.has_value();
}

bool install_n2c_table(std::string_view text) {
    const auto table = from_hex<n2c_table>(text);
    return table && n2c_set_table(*table);
}

struct cipher_key {
    const bool& switched_on;
    const char* name;
    std::string_view build_default;
    std::string (*own_default)();
    bool (*install)(std::string_view);
    const char* form; // null for a free text, which counts as not set when it is empty
};

constexpr cipher_key cipher_keys[] = {
    {gi_fast_crypt, "FAST_CRYPT_KEY", build_fast_key, own_fast_key, install_fast_key, "32 hex digits"},
    {gi_ecm_crypt, "ECM_CRYPT_KEY", build_ecm_key, own_ecm_key, install_ecm_key, nullptr},
    {gi_avs_crypt, "AVS_CRYPT_TABLE", build_avs_table, own_avs_table, install_avs_table, "8192 hex digits"},
    {gi_n2c_crypt, "N2C_CRYPT_TABLE", build_n2c_table, own_n2c_table, install_n2c_table,
     "512 hex digits, every byte value once"},
};

std::string key_text(const cipher_key& key) {
    if (const auto stored = getsyscfg(key.name); stored && (key.form || !stored->empty()))
        return std::string{*stored};
    LOG("%s is not set, using the default", key.name);
    return key.build_default.empty() ? key.own_default() : std::string{key.build_default};
}

} // namespace

bool cipher_load_keys() {
    for (const cipher_key& key : cipher_keys) {
        if (key.switched_on && !key.install(key_text(key))) {
            LOG_RED("%s is malformed: it must be %s", key.name, key.form);
            return false;
        }
    }
    return true;
}

} // namespace tipring
