// The two computations of digest authentication (RFC 2617). Each gives 32 lower-case hexadecimal digits.
#pragma once

#include "runtime/md5.h"

namespace tipring {

std::string CvtHex(const md5_digest& digest);

/// H(A1). The two nonces count only for the algorithm "md5-sess".
std::string DigestCalcHA1(std::string_view algorithm, std::string_view user_name, std::string_view realm,
                          std::string_view password, std::string_view nonce, std::string_view cnonce);

/// The request digest; with an empty `qop`, that of RFC 2069. `entity_hash` counts only for "auth-int".
std::string DigestCalcResponse(std::string_view ha1, std::string_view nonce, std::string_view nonce_count,
                               std::string_view cnonce, std::string_view qop, std::string_view method,
                               std::string_view digest_uri, std::string_view entity_hash);

} // namespace tipring
