// Expected bytes come from RFC 6229, from the published XTEA vectors, or were computed apart from this code.
#include "cipher/avs.h"
#include "cipher/build_keys.h"
#include "cipher/ecm.h"
#include "cipher/et263.h"
#include "cipher/fast.h"
#include "cipher/keys.h"
#include "cipher/n2c.h"
#include "cipher/rc4.h"
#include "cipher/vos.h"
#include "rig/files.h"
#include "rig/log_capture.h"
#include "runtime/settings.h"
#include "runtime/syscfg.h"

#include <gmock/gmock.h>
#include <set>

namespace tipring::test {
namespace {

using namespace std::string_literals;
using testing::HasSubstr;
using testing::Not;

using encrypt_function = bool (*)(byte_buffer&);
using decrypt_function = byte_span (*)(byte_span);

const std::string request_line = "REGISTER sip:example.test SIP/2.0\r\n";
const std::string fast_key = "000102030405060708090A0B0C0D0E0F";

byte_buffer bytes(std::string_view text) { return {text.begin(), text.end()}; }

byte_buffer from_hex(const std::string& digits) {
    byte_buffer result(digits.size() / 2); // no spare room, so that a sanitizer sees a read past the end
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = std::stoi(digits.substr(2 * i, 2), nullptr, 16);
    return result;
}

std::string hex_table(int size, int (*entry)(int)) {
    std::string digits;
    for (int i = 0; i < size; ++i)
        digits += format("%02x", entry(i) % 256);
    return digits;
}

const std::string avs_key = hex_table(4096, [](int i) { return i % 251; });
const std::string n2c_key = hex_table(256, [](int i) { return i + 1; });

std::string wire(encrypt_function encrypt, std::string_view text) {
    byte_buffer datagram = bytes(text);
    EXPECT_TRUE(encrypt(datagram));
    return to_hex(datagram);
}

/// Also checks that the text stands at the front with zeros behind it.
std::string clear_text(decrypt_function decrypt, const std::string& digits) {
    byte_buffer datagram = from_hex(digits);
    const std::string text{as_text(decrypt(datagram))};
    EXPECT_EQ(as_text(datagram), text + std::string(datagram.size() - text.size(), '\0'));
    return text;
}

void expect_untouched(decrypt_function decrypt, std::initializer_list<std::string> datagrams) {
    for (const std::string& digits : datagrams)
        EXPECT_EQ(to_hex(as_bytes(clear_text(decrypt, digits))), digits);
}

byte_span fast_open(byte_span datagram) { return fast_unwrap(datagram).value(); }
bool vos_from_2001(byte_buffer& datagram) { return vos_encrypt(datagram, "2001", "secret"); }

byte_span vos_to_2001(byte_span datagram) {
    return vos_decrypt(datagram, [](std::string_view identity) {
        return identity == "2001" ? std::optional<std::string_view>{"secret"} : std::nullopt;
    });
}

bool load_keys(const std::string& store) {
    write_file("/tmp/syscfg", store);
    setenv("TIPRING_SYSCFG", "/tmp/syscfg", 1);
    syscfg_load();
    return cipher_load_keys();
}

struct Cipher : testing::Test {
    void SetUp() override {
        gi_fast_crypt = gi_ecm_crypt = gi_avs_crypt = gi_n2c_crypt = gi_et263_crypt = true;
        ASSERT_TRUE(load_keys("FAST_CRYPT_KEY=" + fast_key + "\nECM_CRYPT_KEY=secret\nAVS_CRYPT_TABLE=" + avs_key +
                              "\nN2C_CRYPT_TABLE=" + n2c_key));
    }

    log_capture log;
};

TEST(Rc4, GivesThePublishedStreamAcrossCalls) {
    rc4_state state = rc4_setup(from_hex("0102030405"));
    byte_buffer stream(4112);
    rc4_crypt(state, byte_span{stream}.first(5));
    rc4_crypt(state, {});
    rc4_crypt(state, byte_span{stream}.subspan(5));
    EXPECT_EQ(to_hex(byte_view{stream}.first(16)), "b2396305f03dc027ccc3524a0a1118a8");
    EXPECT_EQ(to_hex(byte_view{stream}.last(16)), "ff25b58995996707e51fbdf08b34d875");
}

TEST(Rc4, EmptyKeyIsOneZeroByte) {
    byte_buffer stream(8);
    rc4_transform({}, stream);
    EXPECT_EQ(to_hex(stream), "de188941a3375d3a");
}

TEST(Xtea, GivesThePublishedBlocksWith32Cycles) {
    const std::pair<xtea_key, const char*> cases[] = {
        {{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F}, "497df3d072612cb5"},
        {{0, 0, 0, 0}, "a0390589f8b8efa5"},
    };
    for (const auto& [key, expected] : cases) {
        byte_buffer block = bytes("ABCDEFGH");
        encipher_new(xtea_block{block}, key, 32);
        EXPECT_EQ(to_hex(block), expected);
        decipher_new(xtea_block{block}, key, 32);
        EXPECT_EQ(as_text(block), "ABCDEFGH");
    }
}

TEST_F(Cipher, WritesAndReadsTheWireFormats) {
    const std::tuple<encrypt_function, decrypt_function, std::string, std::string> cases[] = {
        {fast_wrap, fast_open, "\r\n", "0d0a"},
        {fast_wrap, fast_open, "\r\n\0"s, "c27aea6a056d16a7"},
        {fast_wrap, fast_open, "OPTIONS", "ff4b8b65e9a0a049d3c365341d12f418"},
        {fast_wrap, fast_open, "REGISTER", "f3cbdac31563dcd02d037981a3c0ef13"},
        {ecm_encrypt, ecm_decrypt, request_line,
         "103116f107776d116754f237c666e126ee62a734d5716f07233054a2609715db36b5c2"},
        {n2c_encrypt, n2c_decrypt, "AB\xFF\0z"s, "00010005424300017b"},
        {n2c_encrypt, n2c_decrypt, std::string(300, 'C'), "0001012c" + std::string(600, '4')},
        {vos_from_2001, vos_to_2001, "OPTIONS", "4b5300000001000d000432303031a2668655cdea85"},
        {avs_encrypt, avs_decrypt, "", ""},
        {n2c_encrypt, n2c_decrypt, "", ""},
    };
    for (const auto& [encrypt, decrypt, text, expected] : cases) {
        EXPECT_EQ(wire(encrypt, text), expected);
        EXPECT_EQ(clear_text(decrypt, expected), text);
    }
    EXPECT_THAT(log.text(), Not(HasSubstr("secret")));
}

TEST_F(Cipher, FastTakesOnlyWholeBlocksButAnyFraming) {
    byte_buffer datagram = bytes("twelve bytes");
    EXPECT_FALSE(fast_unwrap(datagram));
    EXPECT_FALSE(fast_encrypt(datagram));
    EXPECT_EQ(as_text(datagram), "twelve bytes");
    expect_untouched(fast_open, {"20202020202000"});
    EXPECT_EQ(clear_text(fast_open, "ff4b8b65e9a0a049"), ""); // nothing but blanks
    EXPECT_EQ(clear_text(fast_open, "c753fc61424a4ce8"), "REGISTER");
}

TEST_F(Cipher, AvsFollowsTheRowAndFactorOfEachDatagram) {
    const std::string frame = "c85ae6c0b6a0ddd2cbcddbcdbceefbe3aaf49e868995f6feb6edfbece8bdc1dac0bed4c9d4e890";
    EXPECT_EQ(clear_text(avs_decrypt, frame), request_line);
    expect_untouched(avs_decrypt,
                     {frame + "00", frame.substr(0, 40), "00000005", "c85a", to_hex(as_bytes(request_line))});

    const std::string text(300, 'x');
    std::set<std::string> rows, factors;
    for (int i = 0; i < 16; ++i) {
        const std::string sent = wire(avs_encrypt, text);
        EXPECT_EQ(clear_text(avs_decrypt, sent), text);
        rows.insert(sent.substr(0, 2));
        factors.insert(sent.substr(2, 2));
    }
    EXPECT_GT(rows.size(), 1u);
    EXPECT_GT(factors.size(), 1u);
}

TEST_F(Cipher, N2cLeavesWhatIsNotItsFrame) {
    expect_untouched(n2c_decrypt,
                     {"00", "0001000441424344", "000200054142434445", "000100064142434445", "000100044142434445"});
}

TEST_F(Cipher, N2cMakesPermutationsInEveryMode) {
    const n2c_table mirror = init_security_map(n2c_map_mode::self_inverse).value();
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(mirror[mirror[byte]], byte);
    const n2c_table drawn = init_security_map(n2c_map_mode::random).value();
    EXPECT_TRUE(n2c_set_table(drawn));
    EXPECT_THAT(log.text(), HasSubstr(format("Encode[5]= %d      \n Encode[6]= %d ", drawn[5], drawn[6])));
    EXPECT_FALSE(init_security_map(n2c_map_mode{4}));
}

TEST_F(Cipher, VosChecksEveryLengthAndTheIdentity) {
    expect_untouched(vos_to_2001, {
                                      "4b530000000100",                 // less than a header
                                      "4b53000000010000",               // no identity fields
                                      "4b5300000001000100",             // half of them
                                      "4b540000000100070004323030314f", // another protocol
                                      "4b530000000100080004323030314f", // shorter than it says
                                      "4b530000000100060004323030314f", // longer than it says
                                      "4b530000000100050004323030",     // the identity runs past the end
                                  });
    EXPECT_FALSE(log.contains("can not get password!"));
    expect_untouched(vos_to_2001, {"4b530000000100070004323030324f"});
    EXPECT_TRUE(log.contains("can not get password!"));
    EXPECT_EQ(clear_text(vos_to_2001, "4b53ffffffff0007070432303031a2"), "O"); // reserve, algorithm and type are free
    EXPECT_EQ(wire(vos_from_2001, std::string(300, 'x')).substr(0, 20), "4b530000000101320004");
}

TEST_F(Cipher, VosSendsInTheClearWithoutIdentityOrPassword) {
    byte_buffer datagram = bytes("OPTIONS");
    EXPECT_TRUE(vos_encrypt(datagram, "", "secret"));
    EXPECT_TRUE(vos_encrypt(datagram, "2002", std::nullopt));
    EXPECT_FALSE(vos_encrypt(datagram, std::string(256, '1'), "secret"));
    EXPECT_EQ(as_text(datagram), "OPTIONS");
}

TEST_F(Cipher, RefusesWhatIsTooLongForItsFrame) {
    const std::tuple<encrypt_function, decrypt_function, std::size_t> cases[] = {
        {fast_wrap, fast_open, 65502},
        {avs_encrypt, avs_decrypt, 65503},
        {n2c_encrypt, n2c_decrypt, 65503},
        {vos_from_2001, vos_to_2001, 65493},
    };
    for (const auto& [encrypt, decrypt, longest] : cases) {
        const std::string text(longest, 'x');
        EXPECT_TRUE(clear_text(decrypt, wire(encrypt, text)) == text) << longest;
        byte_buffer datagram = bytes(text + "x");
        errno = 0;
        EXPECT_FALSE(encrypt(datagram)) << longest;
        EXPECT_EQ(errno, EMSGSIZE);
        EXPECT_TRUE(as_text(datagram) == text + "x");
    }
}

TEST_F(Cipher, Et263ReordersWholeUnitsDownToTheDepth) {
    const std::tuple<int, int, std::string> cases[] = {
        {1, 40, "6745230189"}, {1, 7, "2301456789"}, {9, 8, "6745230189"}, {1, 3, "0123456789"},
        {2, 40, "5432106"},    {2, 5, "3210456"},    {2, -1, "0123456"},   {2, 40, "0"},
        {3, 40, "2301674589"}, {4, 40, "1032546"},   {4, 1, "0123"},       {1, 40, ""},
    };
    for (const auto& [type, depth, expected] : cases) {
        gi_et263_crypt_t = type;
        gi_et263_crypt_l = depth;
        byte_buffer datagram = bytes("0123456789"s.substr(0, expected.size()));
        et263_crypt(datagram);
        EXPECT_EQ(as_text(datagram), expected) << "type " << type << ", depth " << depth;
    }
}

TEST_F(Cipher, MalformedKeyFailsOnlyWhileItsCipherIsOn) {
    const std::tuple<bool*, std::string, std::string> cases[] = {
        {&gi_fast_crypt, "FAST_CRYPT_KEY", ""},
        {&gi_fast_crypt, "FAST_CRYPT_KEY", fast_key + "00"},
        {&gi_fast_crypt, "FAST_CRYPT_KEY", fast_key.substr(0, 31) + "g"},
        {&gi_fast_crypt, "FAST_CRYPT_KEY", "-1" + fast_key.substr(2)},
        {&gi_avs_crypt, "AVS_CRYPT_TABLE", avs_key.substr(2)},
        {&gi_n2c_crypt, "N2C_CRYPT_TABLE", "02" + n2c_key.substr(2)},
    };
    for (const auto& [switched_on, name, value] : cases) {
        log.clear();
        *switched_on = true;
        EXPECT_FALSE(load_keys(name + "=" + value)) << value;
        EXPECT_TRUE(log.contains(name + " is malformed"));
        EXPECT_FALSE(log.contains("03040506"));
        *switched_on = false;
        EXPECT_TRUE(cipher_load_keys());
    }
}

TEST_F(Cipher, DefaultKeysAreAnnouncedAndStayWhatServersKnow) {
    EXPECT_EQ(log.text(), "");
    ASSERT_TRUE(load_keys("ECM_CRYPT_KEY=\n"));
    for (const auto& name : {"FAST_CRYPT_KEY"s, "ECM_CRYPT_KEY"s, "AVS_CRYPT_TABLE"s, "N2C_CRYPT_TABLE"s})
        EXPECT_TRUE(log.contains(name + " is not set, using the default"));
    if (build_fast_key.empty()) {
        EXPECT_EQ(wire(fast_wrap, "OPTIONS"), "6c78f24463bcd4c6ef5ffe3b616a9fa1");
    }
    if (build_ecm_key.empty()) {
        EXPECT_EQ(wire(ecm_encrypt, "OPTIONS"), "916024f0c38551");
    }
    if (build_avs_table.empty()) {
        EXPECT_EQ(clear_text(avs_decrypt, "ff00b5ccf4184235911886"), "OPTIONS");
    }
    if (build_n2c_table.empty()) {
        EXPECT_EQ(wire(n2c_encrypt, "OPTIONS"), "0001000788669190882048");
    }
}

} // namespace
} // namespace tipring::test
