/*
 * Tests the STUN codec byte by byte, and then the helpers that find a server, the local addresses
 * and the credentials. Messages are written as hex digits and turned into datagrams by from_hex
 * and response_with, then parsed and, for the full set of attributes, encoded again. The captured
 * log is part of what is checked: which complaint a bad message causes, and that a password stays
 * out of it.
 */
#include "sip/stun.h"

#include "rig/files.h"
#include "rig/log_capture.h"
#include "rig/virtual_time.h"
#include "sip/stun_setup.h"

#include <gmock/gmock.h>
#include <net/if.h>
#include <sys/ioctl.h>

namespace tipring::test {
namespace {

const std::string id_digits = "000102030405060708090a0b0c0d0e0f";
// Twenty bytes, the size that the integrity attribute must have.
const std::string integrity_digits = "686d61632d6e6f742d696d706c656d656e746564";

// Blanks may group the digits freely. Their number must be even, since each pair makes one byte.
byte_buffer from_hex(std::string digits) {
    std::erase(digits, ' ');
    byte_buffer bytes;
    for (std::size_t at = 0; at < digits.size(); at += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(at, 2), nullptr, 16)));
    return bytes;
}

// The length field counts the attributes without the 20 bytes of header, so it is derived from the
// digits and matches by construction.
byte_buffer response_with(const std::string& attributes) {
    return from_hex(format("0101 %04zx", from_hex(attributes).size()) + id_digits + attributes);
}

// Each byte of the value is 0x44, which is where the 44 in the complaint about the address family
// comes from.
std::string filled_attribute(int type, std::size_t size) {
    return format("%04x %04zx", type, size) + std::string(2 * size, '4');
}

// Integrity stands last although its type is lower than those before it, because the encoder
// writes it there and the result is compared as a whole. The 7f in the second address is a padding
// byte that must survive the round trip. In the error code, 04 14 is class 4 and number 20.
const std::string every_attribute = "0001 0008 0001 13c4 c0000201"
                                    "0002 0008 7f01 0002 c0000202"
                                    "0003 0004 00000006"
                                    "0004 0008 0001 0004 c0000204"
                                    "0005 0008 0001 0005 c0000205"
                                    "0006 0004 75736572"
                                    "0007 0008 7365637265743432"
                                    "0009 0008 0000 04 14 6e6f7065"
                                    "000a 0004 0020 0021"
                                    "000b 0008 0001 ffff c00002ff"
                                    "0008 0014" +
                                    integrity_digits;

TEST(Stun, BindingRequestIs28BytesAndAnnouncesItself) {
    log_capture log;
    const stun_message request = stunBuildReqSimple("", false, false, 0);
    // 20 bytes of header and 8 for the change request, which is written even when no change is
    // asked for.
    EXPECT_EQ(stunEncodeMessage(request, "", true), from_hex("0001 0008" + to_hex(request.id) + "0003 0004 00000000"));
    EXPECT_EQ(log.text(), "Encoding stun message: \nEncoding ChangeRequest: 0\n\n");
}

TEST(Stun, RequestCarriesFlagsUserNameAndIntegrity) {
    const stun_message request = stunBuildReqSimple("username", true, false, 0x5A);
    // The length 0x2c is 44: 8 bytes for the change request, 12 for the user name and 24 for
    // integrity, each with its 4 bytes of attribute header. The number 0x5A replaces the first
    // byte of the id.
    EXPECT_EQ(stunEncodeMessage(request, "pass", false),
              from_hex("0001 002c 5a" + to_hex(request.id).substr(2) +
                       "0003 0004 00000002  0006 0008 757365726e616d65  0008 0014" + integrity_digits));
    // The first flag contributes 2 and the second 4.
    EXPECT_EQ(stunBuildReqSimple("", true, true, 0).change_request, 6U);
}

TEST(Stun, IdsRepeatNeitherEachOtherNorThemselves) {
    // The clock stands still, so ids that depended on the time alone would be equal.
    use_virtual_time();
    const std::string first = to_hex(stunBuildReqSimple("", false, false, 0).id);
    EXPECT_NE(first, to_hex(stunBuildReqSimple("", false, false, 0).id));
    EXPECT_NE(first.substr(0, 16), first.substr(16));
}

TEST(Stun, EveryAttributeIsReadAndWrittenBack) {
    log_capture log;
    const stun_message message = stunParseMessage(response_with(every_attribute), true).value();
    EXPECT_EQ(message.type, stun_binding_response);
    EXPECT_EQ(to_hex(message.id), id_digits);
    // 0x13c4 is 5060 and c0000201 is 192.0.2.1.
    EXPECT_EQ(to_text(message.mapped_address.value().endpoint), "192.0.2.1:5060");
    EXPECT_EQ(to_text(message.changed_address.value().endpoint), "192.0.2.5:5");
    EXPECT_EQ(message.password, "secret42");
    EXPECT_EQ(as_text(message.message_integrity.value()), "hmac-not-implemented");
    EXPECT_EQ(stunEncodeMessage(message, "pass", true), response_with(every_attribute));

    EXPECT_TRUE(log.contains("mappedAddress is 192.0.2.1:5060\n"));
    EXPECT_TRUE(log.contains("ChangeRequest = 6\n"));
    EXPECT_TRUE(log.contains("Encoding ErrorCode: class=4 number=20 reason=nope\n"));
    // The other attributes are logged with their values, but the password must not be.
    EXPECT_FALSE(log.contains("secret42"));
}

TEST(Stun, AcceptsValuesUpToTheirLimitsAndSkipsOptionalAttributes) {
    log_capture log;
    // Types from 0x8000 are optional and skipped whatever their size. The others sit on the edge
    // of what is accepted: 252 bytes of user name, 4 to 259 bytes of error code and 16 bytes of
    // unknown types, each at least one step inside a case that the next test rejects.
    for (const std::string& attributes : {std::string{}, filled_attribute(0x8000, 3), filled_attribute(6, 252),
                                          filled_attribute(9, 4), filled_attribute(9, 259), filled_attribute(10, 16)}) {
        const auto message = stunParseMessage(response_with(attributes), false);
        ASSERT_TRUE(message) << attributes;
        EXPECT_FALSE(message->mapped_address);
    }
    EXPECT_EQ(log.text(), "");
}

TEST(Stun, SaysWhyItRejectsAMessage) {
    const std::string_view sip = "OPTIONS sip:a SIP/2.0\r\n";
    // A message needs 20 bytes of header. In the SIP text the length field falls on the letters
    // "TI", 0x5449 or 21577, so it cannot be taken for STUN. 254 bytes of user name are within the
    // limit but not a multiple of 4. The last case is an unknown type below 0x8000, which is
    // refused without a complaint as long as the log is not verbose.
    const std::pair<byte_buffer, const char*> cases[] = {
        {byte_buffer(19), "Bad message\n"},
        {{sip.begin(), sip.end()}, "Message header length doesn't match message size: 21577 - 23\n"},
        {response_with("0001 0008 0001"), "claims attribute is larger than size of message (attribute type=1)\n"},
        {response_with("8020 00"), "claims attribute is larger than size of message (attribute type=8020)\n"},
        {response_with("0001 0004 000113c4"), "hdrlen wrong for Address\nproblem parsing MappedAaddress\n"},
        {response_with("0005 0008 0002 13c4 c0000201"), "ipv6 not supported\nproblem parsing ChangeAddress\n"},
        {response_with(filled_attribute(11, 8)), "bad address family: 44\nproblem parsing ReflectedFrom\n"},
        {response_with(filled_attribute(3, 8)),
         "hdr length = 8 expecting 4\nIncorrect size for ChangRequest\nproblem parsing ChangeRequest\n"},
        {response_with(filled_attribute(6, 254)), "Bad length string 254\nproblem parsing Username\n"},
        {response_with(filled_attribute(7, 256)), "String is too large\nproblem parsing Password\n"},
        {response_with(filled_attribute(8, 24)),
         "MessageIntegrity must be 20 bytes\nproblem parsing MessageIntegrity\n"},
        {response_with(filled_attribute(9, 3)), "problem parsing ErrorCode\n"},
        {response_with(filled_attribute(9, 260)), "head on Error too large\nproblem parsing ErrorCode\n"},
        {response_with(filled_attribute(10, 6)), "problem parsing UnknownAttribute\n"},
        {response_with(filled_attribute(10, 20)), "problem parsing UnknownAttribute\n"},
        {response_with(filled_attribute(0x0020, 8)), ""},
    };
    for (const auto& [datagram, complaint] : cases) {
        // Created anew for each case, so that complaints do not add up.
        log_capture log;
        EXPECT_FALSE(stunParseMessage(datagram, false)) << to_hex(datagram);
        EXPECT_EQ(log.text(), complaint);
    }
}

TEST(StunSetup, ServerNameIsAHostWithAnOptionalUnprivilegedPort) {
    log_capture log;
    // Resolves the name from a mounted file, so the result does not depend on the machine or its
    // name server.
    mount_file("/etc/hosts", "127.0.0.7 stun.test\n");
    mount_file("/etc/resolv.conf", "nameserver 127.0.0.1\n");
    // Ports from 1024 to 65534 are taken, and numbers outside make the whole name invalid. "5000x"
    // is no number and falls back to 3478 instead.
    const std::pair<const char*, const char*> cases[] = {
        {"stun.test", "127.0.0.7:3478"},
        {"stun.test:1024", "127.0.0.7:1024"},
        {"127.0.0.9:65534", "127.0.0.9:65534"},
        {"stun.test:5000x", "127.0.0.7:3478"},
        {"stun.test:1023", "none"},
        {"stun.test:65535", "none"},
        {"unknown.test", "none"},
    };
    for (const auto& [name, expected] : cases) {
        const auto server = stunParseServerName(name);
        EXPECT_EQ(server ? to_text(*server) : "none", expected) << name;
    }
}

TEST(StunSetup, LocalAddressesLeaveOutTheLoopbackNetwork) {
    // The alias sits on the loopback device, yet its address must be found: what counts is the 127
    // network and not the device. Setting the address needs administrative rights over the
    // network.
    ifreq alias{.ifr_ifrn = {"lo:1"}};
    const sockaddr_in address = parse_sockaddr_in("10.1.2.3").value();
    alias.ifr_addr = *as_sockaddr(address);
    ASSERT_EQ(ioctl(open_socket(AF_INET, SOCK_DGRAM).get(), SIOCSIFADDR, &alias), 0);

    const std::vector<in_addr> found = stunFindLocalInterfaces(5);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(to_text(found[0]), "10.1.2.3");
    // The argument limits how many addresses are returned.
    EXPECT_TRUE(stunFindLocalInterfaces(0).empty());
}

TEST(StunSetup, UserNameHoldsSourceAndTime) {
    use_virtual_time();
    const auto [username, password] = stunGetUserNameAndPassword(parse_sockaddr_in("192.0.2.1").value());
    // The source address in hex, eight digits that may vary, the time of the virtual clock in hex,
    // and the integrity digits. On the real clock the third part would differ from run to run.
    EXPECT_THAT(username, testing::MatchesRegex("c0000201:[0-9a-f]{8}:6553f100:" + integrity_digits));
    EXPECT_EQ(password, integrity_digits);
}

} // namespace
} // namespace tipring::test
