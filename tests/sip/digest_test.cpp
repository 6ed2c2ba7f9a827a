/*
 * Checks the MD5 and digest functions against fixed hashes. The two helpers hold user, realm,
 * secret, nonces and request constant, so that each digest test varies a single argument: the
 * algorithm in ha1, or the quality of protection in response, which builds on ha1.
 */
#include "sip/digest.h"

#include <gtest/gtest.h>

namespace tipring::test {
namespace {

// The example of RFC 2617, section 3.5. The values that it does not give were worked out with Python's hashlib.
constexpr std::string_view nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
constexpr std::string_view cnonce = "0a4f113b";

std::string ha1(std::string_view algorithm) {
    return DigestCalcHA1(algorithm, "Mufasa", "testrealm@host.com", "Circle Of Life", nonce, cnonce);
}

std::string response(std::string_view qop) {
    return DigestCalcResponse(ha1("MD5"), nonce, "00000001", cnonce, qop, "GET", "/dir/index.html", CvtHex(MD5({})));
}

TEST(Md5, GivesTheDigestsOfTheTestSuiteOfRfc1321) {
    // The lengths matter: 62 bytes leave no room in the first 64-byte block for MD5's padding and
    // length, and 80 bytes need a second block for the text itself.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(CvtHex(MD5(as_bytes(text))), digest) << text;
}

TEST(Digest, SessionAlgorithmHashesTheRawSecretAgain) {
    // Without an algorithm name the nonces do not enter the hash. The session variant mixes both
    // in.
    EXPECT_EQ(ha1(""), "939e7578ed9e3c518a452acee763bce9");
    EXPECT_EQ(ha1("MD5-Sess"), "71f45625a6e5fcdd072ce44e8e101a01");
}

TEST(Digest, ResponseFollowsTheQualityOfProtection) {
    EXPECT_EQ(response("auth"), "6629fae49393a05397450978507c4ef1");
    // Without a quality, the nonce count and cnonce stay out of the hash.
    EXPECT_EQ(response(""), "670fd8c2df070c60b045671b8b24ff02");
    EXPECT_EQ(response("AUTH-INT"), "03b30671546babef62af594bd514544f");
}

} // namespace
} // namespace tipring::test
