// SIP through the payload ciphers, against a peer that has its own copy of each key.
#include "agent/send.h"
#include "cipher/fast.h"
#include "cipher/rc4.h"
#include "flows/flow.h"
#include "runtime/dns_messages.h"

namespace tipring::test {
namespace {

using namespace std::string_literals;
using transform = std::string (*)(std::string);

byte_span bytes_of(std::string& text) { return {reinterpret_cast<std::uint8_t*>(text.data()), text.size()}; }

/// Replaces each byte by what `change` makes of it and its position.
std::string each_byte(std::string text, const std::function<unsigned(unsigned, std::size_t)>& change) {
    for (std::size_t i = 0; std::uint8_t & byte : bytes_of(text))
        byte = change(byte, i++);
    return text;
}

std::string hex_table(std::size_t size, unsigned (*entry)(std::size_t)) {
    return to_hex(as_bytes(each_byte(std::string(size, 0), [&](unsigned, std::size_t i) { return entry(i); })));
}

std::string rc4_with(std::string_view key, std::string text) {
    rc4_transform(key, bytes_of(text));
    return text;
}
std::string rc4(std::string text) { return rc4_with("Key", std::move(text)); }

std::string xtea(std::string text, decltype(encipher_new) step) {
    for (std::size_t at = 0; at + 8 <= text.size(); at += 8)
        step(bytes_of(text).subspan(at).first<8>(), {1, 2, 3, 4}, 8);
    return text;
}
std::string to_fast(std::string text) {
    return xtea(std::string(8 - (text.size() + 1) % 8, ' ') + text + '\0', encipher_new);
}
std::string from_fast(std::string frame) {
    frame = xtea(frame, decipher_new);
    frame.pop_back();
    return frame.substr(frame.find_first_not_of(' '));
}

std::string et263(std::string text) {
    std::reverse(text.begin(), text.begin() + std::min<std::size_t>(12, text.size() & ~1u));
    return text;
}

std::string vos_head(std::size_t text_size) { return "KS\0\0\0\1"s + u16(5 + text_size) + u16(3) + "201"; }
std::string to_vos(std::string text) { return vos_head(text.size()) + rc4_with("secret", text); }
std::string from_vos(std::string frame) {
    return frame.starts_with(vos_head(frame.size() - 13)) ? rc4_with("secret", frame.substr(13)) : "";
}

unsigned avs_entry(std::size_t i) { return i % 251; }
std::string avs(std::string frame) {
    const std::uint8_t row = frame[0], factor = frame[1];
    return each_byte(frame, [&](unsigned byte, std::size_t i) {
        return i < 2 ? byte : byte ^ avs_entry(row * 16 + (i - 2) % 16) ^ factor;
    });
}
std::string to_avs(std::string text) { return avs("\x21\x43" + u16(4 + text.size()) + text); }
std::string from_avs(std::string frame) { return avs(frame).substr(4); }

unsigned n2c_entry(std::size_t i) { return i + 1; }
std::string to_n2c(std::string text) {
    return u16(1) + u16(text.size()) + each_byte(text, [](unsigned byte, std::size_t) { return byte + 1; });
}
std::string from_n2c(std::string frame) {
    return each_byte(frame.substr(4), [](unsigned byte, std::size_t) { return byte - 1; });
}

constexpr std::string_view md5_of_abc = "900150983cd24fb0d6963f7d28e17f72";
unsigned swapped(unsigned byte) { return (byte << 4 | byte >> 4) & 0xFF; }
std::string to_ecm(std::string text) {
    return each_byte(text, [](unsigned byte, std::size_t i) { return swapped(byte) ^ md5_of_abc[i % 32]; });
}
std::string from_ecm(std::string text) {
    return each_byte(text, [](unsigned byte, std::size_t i) { return swapped(byte ^ md5_of_abc[i % 32]); });
}

const texts keys = {"FAST_CRYPT_KEY=00000001000000020000000300000004", "ECM_CRYPT_KEY=abc",
                    "AVS_CRYPT_TABLE=" + hex_table(4096, avs_entry), "N2C_CRYPT_TABLE=" + hex_table(256, n2c_entry)};

const std::string rc4_options = " --rc4-crypt --rc4-key Key";
const std::string et263_options = " --et263-crypt --et263-crypt-type 2 --et263-crypt-dep 12";

struct cipher_case {
    const char* name;
    std::string options;
    transform encipher, decipher; // the peer's
    const char* crypt = nullptr;  // what the gateway is told
};

const cipher_case cipher_cases[] = {
    {"Fast", "--fast-crypt", to_fast, from_fast, "X-ACrypt"},
    {"Rc4", rc4_options, rc4, rc4},
    {"Et263", et263_options, et263, et263},
    {"Vos", "--vos-crypt", to_vos, from_vos, "VOS2000"},
    {"Avs", "--avs-crypt", to_avs, from_avs},
    {"N2c", "--n2c-crypt", to_n2c, from_n2c, "N2C"},
    {"Ecm", "--ecm-crypt", to_ecm, from_ecm, "ECM"},
    // With several, each direction has its own favourite, and the gateway hears of the last.
    {"FastOutRc4In", "--fast-crypt" + rc4_options, rc4, from_fast, "X-ACrypt"},
    {"Rc4OutEt263In", "--ecm-crypt --n2c-crypt" + et263_options + rc4_options, et263, rc4, "ECM"},
};

struct Ciphered : Flow {
    void use(const std::string& options, transform encipher, transform decipher) {
        peer.encipher = encipher;
        peer.decipher = decipher;
        start({.options = options, .store = keys});
    }

    std::map<std::string, std::string> attributes() {
        settle();
        return gateway.sessions().at(0)->attributes;
    }

    /// An SDP of the peer's whose media has this key line.
    changes keyed(const std::string& method) const {
        std::string sdp = make_sdp({}, peer.host, 4000);
        return {.body = sdp.insert(sdp.find("a="), "k=" + method + "\r\n")};
    }
};

struct EachCipher : Ciphered, testing::WithParamInterface<cipher_case> {
    void expect_attributes(const std::string& call_id) {
        std::map<std::string, std::string> expected;
        if (GetParam().crypt)
            expected["crypt"] = GetParam().crypt;
        if (gi_vos_crypt)
            expected["callReferenceValue"] = std::to_string(int{call_id[0]});
        EXPECT_EQ(attributes(), expected);
        gateway.expect_media({"on ulaw/0 to 127.0.0.2:4000"});
    }
};

TEST_P(EachCipher, CarriesARegistrationAndCallsBothWays) {
    peer.encipher = GetParam().encipher;
    peer.decipher = GetParam().decipher;
    ASSERT_TRUE(boot({.options = GetParam().options, .store = keys}));
    peer.respond(peer.expect_request("REGISTER"), 401, challenge(401));
    peer.respond(peer.expect_request("REGISTER").expect_digest("Authorization", "bob", "secret"), 200);
    advance(11s);
    EXPECT_EQ(peer.keep_alives, 1);

    auto placed = dial();
    EXPECT_EQ(contains(placed.first.body, "\nk=X-ACrypt\r"), gi_fast_crypt);
    placed.answer(200, keyed("X-ACrypt"));
    expect_attributes(placed.call_id);
    handset.send("hu");
    placed.accept("BYE");

    auto taken = incoming_call("201", keyed("X-ACrypt"));
    expect_attributes(taken.call_id);
    taken.bye();
    taken.expect_response(200);
    expect_state(LS_CALL_END);
    peer.expect_nothing();
    for (const char* secret : {"secret", "=abc", "0000000100000002", "is not set"})
        EXPECT_FALSE(log.contains(secret)) << secret;
}

INSTANTIATE_TEST_SUITE_P(, EachCipher, testing::ValuesIn(cipher_cases),
                         [](const auto& each) { return each.param.name; });

TEST_F(Ciphered, FastMediaFollowsThePeersKeyLine) {
    use("--fast-crypt", to_fast, from_fast);
    auto call = incoming_call();
    EXPECT_TRUE(attributes().empty());
    call.bye();
    handset.send("hu");
    incoming_call("201", keyed("x-acrypt"));
    EXPECT_EQ(attributes().at("crypt"), "");
}

TEST_F(Ciphered, VosReachesTheGatewayBeforeEachOpenSetAndEnable) {
    use("--vos-crypt", to_vos, from_vos);
    auto call = dial();
    const texts cipher = {format("{} callReferenceValue = \"%d\"", call.call_id[0]), "{} crypt = \"VOS2000\""};
    const auto after_cipher = [&](const texts& told) {
        texts all = cipher;
        all.insert(all.end(), told.begin(), told.end());
        return all;
    };
    gateway.expect(after_cipher({"{} channel 1 opened on {}"}));
    call.answer(200);
    gateway.expect(after_cipher({"{} ulaw/0 to {}", "{} on", "{} telephone-event/101"}));
    handset.send("hf");
    call.accept("INVITE");
    gateway.expect({"{} off"});
    handset.send("hf");
    call.accept("INVITE");
    gateway.expect(after_cipher({"{} on"}));
}

// Servers of the fast cipher know the device by the MAC address in its REGISTER, INVITE and re-INVITE.
struct MacAddress : Ciphered, testing::WithParamInterface<bool> {};

TEST_P(MacAddress, StandsInRegisterAndInvitesWithTheFastCipherOnly) {
    const bool fast = GetParam();
    const std::string mac = "MAC: 00:11:22:33:44:55";
    texts store = keys;
    store.push_back("MAC0%-=00:11:22:33:44:55");
    peer.encipher = fast ? to_fast : nullptr;
    peer.decipher = fast ? from_fast : nullptr;
    ASSERT_TRUE(boot({.options = fast ? "--fast-crypt --mwi 1" : "--mwi 1", .store = store}));
    const auto registration = peer.expect_request("REGISTER");
    texts head = {"{}",
                  "Via: {}",
                  "From: {}",
                  "To: {}",
                  "Call-ID: {}",
                  "CSeq: {}",
                  "Contact: {}",
                  "Max-Forwards: 30",
                  "User-Agent: KVR SIP",
                  "Expires: 300",
                  mac,
                  "Content-Length: 0"};
    if (!fast)
        head.erase(head.end() - 2);
    registration.expect_head(head);
    peer.respond(registration, 200);
    advance(2s);
    EXPECT_FALSE(peer.expect_request("SUBSCRIBE").has("MAC"));

    auto call = dial();
    EXPECT_EQ(call.first.has("MAC"), fast);
    call.answer(200);
    for (int reinvite = 0; reinvite < 2; ++reinvite) {
        handset.send("hf");
        EXPECT_EQ(call.accept("INVITE").has("MAC"), fast);
    }
    handset.send("hu");
    EXPECT_FALSE(call.accept("BYE").has("MAC"));
}

INSTANTIATE_TEST_SUITE_P(, MacAddress, testing::Bool(), [](const auto& each) { return each.param ? "Fast" : "Clear"; });

TEST_F(Ciphered, FastDropsWhatIsNotWholeBlocks) {
    use("--fast-crypt", to_fast, from_fast);
    for (const std::string& datagram : {"short"s, xtea("        ", encipher_new), "twelve bytes"s})
        peer.send_raw(datagram);
    EXPECT_TRUE(log.contains("fast_decrypt() error: len=12"));
    EXPECT_FALSE(log.contains("fast_decrypt() error: len=5"));
    peer.request("OPTIONS", "201").expect_response(200);
}

TEST_F(Ciphered, VosSpeaksInTheClearOfANumberThatIsNotOurs) {
    use("--vos-crypt", to_vos, from_vos);
    peer.encipher = peer.decipher = nullptr;
    peer.invite("999").expect_response(404);
}

TEST_F(Ciphered, VosKeepsTheBinaryBodyOfAKeyPress) {
    use("--vos-crypt --obddtmf 3", to_vos, from_vos);
    auto call = outgoing_call();
    handset.send("0");
    EXPECT_EQ(call.expect_request("INFO").body.size(), 4u);
}

TEST_F(Ciphered, DatagramTooLongForItsFrameIsNotSent) {
    use("--n2c-crypt", to_n2c, from_n2c);
    const auto queue = [&](std::size_t size) { msg_send(application(), byte_buffer(size, 'x'), {peer.host, 5060}); };
    queue(65504);
    queue(65503);
    const auto arrived = peer.take();
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived.front().raw, to_n2c(std::string(65503, 'x')));
    EXPECT_TRUE(log.contains("send error:Message too long"));
}

} // namespace
} // namespace tipring::test
