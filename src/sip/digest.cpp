#include "sip/digest.h"

namespace tipring {
namespace {

/// The hash of the fields with colons between them.
template <class... Fields>
md5_digest hash(std::string_view first, const Fields&... others) {
    std::string text{first};
    (text.append(":").append(others), ...);
    return MD5(as_bytes(text));
}

} // namespace

std::string CvtHex(const md5_digest& digest) { return to_hex(digest); }

std::string DigestCalcHA1(std::string_view algorithm, std::string_view user_name, std::string_view realm,
                          std::string_view password, std::string_view nonce, std::string_view cnonce) {
    const md5_digest secret = hash(user_name, realm, password);
    // The session form hashes the raw digest, not its digits, as the sample code of RFC 2617 does.
    return CvtHex(equals_nocase(algorithm, "md5-sess") ? hash(as_text(secret), nonce, cnonce) : secret);
}

std::string DigestCalcResponse(std::string_view ha1, std::string_view nonce, std::string_view nonce_count,
                               std::string_view cnonce, std::string_view qop, std::string_view method,
                               std::string_view digest_uri, std::string_view entity_hash) {
    const std::string ha2 =
        CvtHex(equals_nocase(qop, "auth-int") ? hash(method, digest_uri, entity_hash) : hash(method, digest_uri));
    return CvtHex(qop.empty() ? hash(ha1, nonce, ha2) : hash(ha1, nonce, nonce_count, cnonce, qop, ha2));
}

} // namespace tipring
