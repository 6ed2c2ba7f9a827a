#include "relay/requests.h"

#include "runtime/bigendian.h"
#include "runtime/log.h"
#include "runtime/md5.h"

#include <ctime>

namespace tipring {
namespace {

constexpr std::uint8_t socks_version = 5;
constexpr std::uint8_t auth_version = 1;
constexpr std::uint8_t address_type_ipv4 = 1;
constexpr std::size_t longest_credential = 255;

enum method : std::uint8_t { method_none = 0, method_simple = 2, method_kvr = 0xC5 };

bigendian_writer& with_length(bigendian_writer& out, std::string_view text) {
    return out.u8(text.size()).bytes(as_bytes(text));
}

bool has_credentials(const relay_options& options) {
    if (!options.user || !options.password) {
        log_stderr("%s\n", options.user ? "password missing" : "user name missing");
        return false;
    }
    return options.user->size() <= longest_credential && options.password->size() <= longest_credential;
}

/// The low byte masks the payload, so it is never 0.
std::uint32_t make_nonce() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto nonce = static_cast<std::uint32_t>(now.tv_sec ^ (now.tv_nsec / 1000));
    return nonce & 0xFF ? nonce : nonce | 1;
}

std::optional<byte_buffer> relay_simple_auth(const relay_options& options) {
    if (!has_credentials(options))
        return std::nullopt;
    bigendian_writer request;
    with_length(request.u8(auth_version), *options.user);
    return with_length(request, *options.password).written;
}

std::optional<byte_buffer> relay_kvr_auth(relay& handle) {
    log_stderr("using the new encrypt method\n");
    relay_options& options = handle.options;
    if (!has_credentials(options))
        return std::nullopt;
    handle.session_key = make_nonce();
    options.encrypt = true;
    bigendian_writer secret, request;
    secret.bytes(as_bytes(*options.user)).u32(handle.session_key).bytes(as_bytes(*options.password));
    return with_length(request.u8(auth_version), *options.user)
        .u32(handle.session_key)
        .bytes(MD5(secret.written))
        .written;
}

} // namespace

byte_buffer relay_build_method_request(const relay& handle) {
    if (!handle.options.encrypt)
        return {socks_version, 1, method_simple};
    log_stderr("the new encrypt method enabled\n");
    return {socks_version, 2, method_kvr, method_simple};
}

std::optional<byte_buffer> relay_do_auth(relay& handle, std::uint8_t method) {
    switch (method) {
    case method_none:
        return byte_buffer{};
    case method_simple:
        log_stderr("using the simple auth method\n");
        return relay_simple_auth(handle.options);
    case method_kvr:
        log_stderr("using the kvr encrypt auth method\n");
        return relay_kvr_auth(handle);
    default:
        return std::nullopt;
    }
}

relay_packet relay_build_cmd_request(relay_command command, const sockaddr_in& address) {
    const auto code = static_cast<std::uint8_t>(command);
    log_stderr("cmd=%d %s:%d\n", code, to_text(address.sin_addr).c_str(), port_of(address));
    return relay_packet::naming({socks_version, code, 0, address_type_ipv4}, address);
}

} // namespace tipring
