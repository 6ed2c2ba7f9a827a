#include "gateway/mgconn.h"
#include "gateway/mgproto.h"
#include "hex.h"

#include <gtest/gtest.h>

namespace tipring::test {
namespace {

const std::string g729_bytes = name_field("g729a") + "12 feffffff 00 401f0000 0a00 5000 0201 0a00 00";
const media_fmt g729{"g729a", 18, -2, 8000, 10, 80, 258, 10};

template <class Record>
std::optional<Record> decoded(byte_view bytes, Record (*decode)(mg_reader&)) {
    mg_reader in{bytes};
    const Record record = decode(in);
    return in.failed() ? std::nullopt : std::optional{record};
}

std::string repeated(const std::string& text, int count) { return count ? text + repeated(text, count - 1) : ""; }

TEST(GatewayProtocol, ChannelDescriptionHasThirtyThreeBytesOrEightyFour) {
    const byte_buffer bytes =
        from_hex("04030201 01000000 03 7f000001 0fa0 00000000 0fa1 7f0000c8 0000" + zeros(6) + g729_bytes);
    for (std::size_t size = 0; size < bytes.size(); ++size)
        EXPECT_EQ(decoded(byte_view{bytes}.first(size), decode_channel_info).has_value(), size == 33) << size;
    EXPECT_FALSE(decoded(byte_view{bytes}.first(33), decode_channel_info).value().format);

    const channel_info channel = decoded(bytes, decode_channel_info).value();
    EXPECT_EQ(channel.id, 0x01020304);
    EXPECT_EQ(to_text(channel.local_rtp.value()), "127.0.0.1:4000");
    EXPECT_EQ(to_text(channel.local_rtcp.value()), "0.0.0.0:4001");
    EXPECT_EQ(to_text(channel.remote_rtp.value()), "127.0.0.200:0");
    EXPECT_FALSE(channel.remote_rtcp);
    EXPECT_EQ(channel.format, g729);

    mg_writer out{0};
    encode_channel_info(out, channel);
    EXPECT_EQ(to_hex(out.payload().subspan(1)), to_hex(bytes));
}

TEST(GatewayProtocol, GatewayDescriptionFailsWhereverItIsCut) {
    const std::string full_name(32, 'n');
    const byte_buffer bytes = from_hex(name_field(full_name) + "0000 02" + "01" + name_field("fxs") + "01" +
                                       g729_bytes + "04" + name_field("modem") + "00");
    for (std::size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(decoded(byte_view{bytes}.first(size), decode_media_gateway_info)) << size;

    media_gateway_info gateway = decoded(bytes, decode_media_gateway_info).value();
    EXPECT_EQ(gateway.name, full_name);
    ASSERT_EQ(gateway.devices.size(), 2u);
    EXPECT_EQ(gateway.devices[0].formats, std::vector{g729});
    EXPECT_EQ(gateway.devices[1].type, device_type::data);
    EXPECT_EQ(gateway.devices[1].name, "modem");

    gateway.name += " and more";
    mg_writer out{0};
    encode_media_gateway_info(out, gateway);
    EXPECT_EQ(to_hex(out.payload().subspan(1)), to_hex(bytes));
}

TEST(GatewayProtocol, DeviceNeedsAKnownTypeAndYieldsSixteenFormatsAtMost) {
    for (const std::string type : {"00", "05", "81"})
        EXPECT_FALSE(decoded(from_hex(type + name_field("fxs") + "00"), decode_device_info)) << type;
    const byte_buffer crowded = from_hex("01" + name_field("fxs") + "c8" + repeated(g729_bytes, 16));
    EXPECT_EQ(decoded(crowded, decode_device_info).value().formats.size(), 16u);
}

TEST(GatewayProtocol, FormatsAreAlikeByPayloadTypeOrByName) {
    EXPECT_TRUE(media_fmt_compare({"g729", 18}, {"g729a", 18}));
    EXPECT_TRUE(media_fmt_compare({"ilbc", 97}, {"ilbc", 98}));
    EXPECT_FALSE(media_fmt_compare({"ilbc", 255}, {"speex", 255}));
}

std::string read_address(std::string_view text) {
    const socket_address address = parse_mg_address(text);
    if (const auto* path = std::get_if<sockaddr_un>(&address))
        return std::string{"path "} + path->sun_path;
    const auto* endpoint = std::get_if<sockaddr_in>(&address);
    return endpoint ? to_text(*endpoint) : "none";
}

TEST(GatewayAddress, IsAPathOrFourDecimalParts) {
    const std::pair<std::string, std::string> cases[] = {
        {"/tmp/mg0", "path /tmp/mg0"},
        {"unix:/tmp/a:b", "path /tmp/a:b"},
        {"unix:mg0", "path mg0"},
        {"/" + std::string(200, 'p'), "path /" + std::string(106, 'p')},
        {"127.0.0.5", "127.0.0.5:6221"},
        {"tcp:127.0.0.255:7000", "127.0.0.255:7000"},
        {"127.0.0.010:65535", "127.0.0.10:65535"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(read_address(text), expected);
    for (const char* text :
         {"", "mg0", "tcp:/tmp/mg0", "127.0.0.256", "127.0.0", "127.0.0.1.", "127..0.1", "127.0.0.1:", "127.0.0.1:x",
          "127.0.0.1:0", "127.0.0.1:65536", "tcp:127.0.0.1:70000", "127.0.0.1 ", "127.0.0.-1", "127.0.0.4294967297"})
        EXPECT_EQ(read_address(text), "none") << text;
}

} // namespace
} // namespace tipring::test
