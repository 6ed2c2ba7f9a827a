// The media gateway's protocol: its opcodes, the records that travel in it, and their bytes. Numbers are little-endian;
// IPv4 addresses and ports keep network byte order.
#pragma once

#include "runtime/net.h"
#include "runtime/text.h"

#include <optional>

namespace tipring {

/// The first byte of a request.
enum mg_opcode : std::uint8_t {
    MG_GET_INFO = 0x01,
    MG_OPEN_CHANNEL = 0x03,
    MG_SET_CHANNEL_INFO = 0x05,
    MG_SET_CHANNEL_ENABLE = 0x07,
    MG_CLOSE_CHANNEL = 0x09,
    MG_SEND_EVENT = 0x0d,
    MG_SET_SESSION_ATTR = 0x0f,
};

/// The first byte of the reply that grants a request. A reply with any other is a refusal, and its body is a text.
constexpr std::uint8_t mg_reply_opcode(mg_opcode request) { return static_cast<std::uint8_t>(request + 1); }

enum class channel_enable : std::uint8_t { off = 0, on = 1, conference = 2 };

constexpr int mg_channel_type = 1;        // the only type in use
constexpr std::uint8_t mg_mode_media = 3; // opens a channel, or sets its addresses and its voice or fax format
constexpr std::uint8_t mg_mode_telephone_event = 0; // sets its "rfc2833" format
constexpr std::uint8_t mg_event_dtmf = 6;           // its data: the telephone-event payload type, the key's character
constexpr std::size_t mg_list_limit = 16; // devices of a gateway, formats of a device, sessions, channels of a session

/// A codec under the gateway's name for it, "rfc2833", or "t38fax", whose parameters borrow the numeric fields.
struct media_fmt {
    std::string name;
    std::uint8_t payload_type = 0;
    std::int32_t bit_rate = 0;
    std::int32_t clock_rate = 0;
    std::uint16_t bytes_per_frame = 0;
    std::uint16_t samples_per_frame = 0;
    std::uint16_t frames_per_packet = 0;
    std::uint16_t frame_ms = 0;

    bool operator==(const media_fmt&) const = default;
};

struct channel_info {
    std::int32_t id = 0;
    std::int32_t type = mg_channel_type;
    std::uint8_t mode = mg_mode_media;
    std::optional<sockaddr_in> local_rtp;
    std::optional<sockaddr_in> local_rtcp;
    std::optional<sockaddr_in> remote_rtp;
    std::optional<sockaddr_in> remote_rtcp;
    std::optional<media_fmt> format;
};

enum class device_type : std::uint8_t { audio = 1, video = 2, input = 3, data = 4 };

struct device_info {
    device_type type = device_type::audio;
    std::string name;
    std::vector<media_fmt> formats;
};

struct media_gateway_info {
    std::string name;
    std::vector<device_info> devices;
};

struct mg_event {
    std::uint8_t type = 0;
    int session_id = 0;
    std::int32_t channel_id = 0;
    byte_view data;
};

/// True for the same codec: the same payload type, unless that is 255, or else the same name.
bool media_fmt_compare(const media_fmt& a, const media_fmt& b);

/// Builds a payload. A field that cannot be encoded fails the whole of it.
class mg_writer {
public:
    explicit mg_writer(std::uint8_t opcode) : payload_{opcode} {}

    mg_writer& u8(std::uint8_t value) { return number(value, 1); }
    mg_writer& u16(std::uint16_t value) { return number(value, 2); }
    mg_writer& i32(std::int32_t value) { return number(static_cast<std::uint32_t>(value), 4); }
    mg_writer& bytes(byte_view data);
    mg_writer& name(std::string_view text);         // cut or padded to 32 bytes
    mg_writer& counted_text(std::string_view text); // after its length in one byte

    void fail() { failed_ = true; }
    bool failed() const { return failed_; }
    byte_view payload() const { return payload_; }

private:
    mg_writer& number(std::uint32_t value, int size);

    byte_buffer payload_;
    bool failed_ = false;
};

/// Takes a payload apart. A field that is not wholly there reads as zero or empty, and fails the reader.
class mg_reader {
public:
    explicit mg_reader(byte_view payload) : rest_(payload) {}

    std::uint8_t u8() { return static_cast<std::uint8_t>(number(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
    std::int32_t i32() { return static_cast<std::int32_t>(number(4)); }
    byte_view bytes(std::size_t size);
    std::string name();
    std::string counted_text();

    void fail() { failed_ = true; }
    bool failed() const { return failed_; }
    bool at_end() const { return rest_.empty(); }

private:
    std::uint32_t number(std::size_t size);

    byte_view rest_;
    bool failed_ = false;
};

/// These fail the writer for an address that is not IPv4 and for a format without a name.
void encode_sin(mg_writer& out, const std::optional<sockaddr_in>& address);
void encode_media_fmt(mg_writer& out, const media_fmt& format);
void encode_channel_info(mg_writer& out, const channel_info& channel);
void encode_device_info(mg_writer& out, const device_info& device);
void encode_media_gateway_info(mg_writer& out, const media_gateway_info& gateway);

/// What these give is of use only if the reader has not failed. A channel description runs to the payload's end.
std::optional<sockaddr_in> decode_sin(mg_reader& in);
media_fmt decode_media_fmt(mg_reader& in);
channel_info decode_channel_info(mg_reader& in);
device_info decode_device_info(mg_reader& in);
media_gateway_info decode_media_gateway_info(mg_reader& in);

} // namespace tipring
