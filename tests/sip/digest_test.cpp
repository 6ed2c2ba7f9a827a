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

TEST(Digest, SessionAlgorithmHashesTheRawSecretAgain) {
    EXPECT_EQ(ha1(""), "939e7578ed9e3c518a452acee763bce9");
    EXPECT_EQ(ha1("MD5-Sess"), "71f45625a6e5fcdd072ce44e8e101a01");
}

TEST(Digest, ResponseFollowsTheQualityOfProtection) {
    EXPECT_EQ(response("auth"), "6629fae49393a05397450978507c4ef1");
    EXPECT_EQ(response(""), "670fd8c2df070c60b045671b8b24ff02");
    EXPECT_EQ(response("AUTH-INT"), "03b30671546babef62af594bd514544f");
}

} // namespace
} // namespace tipring::test
