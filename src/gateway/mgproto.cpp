#include "gateway/mgproto.h"

#include <algorithm>

namespace tipring {
namespace {

constexpr std::size_t name_size = 32;
constexpr std::uint8_t no_payload_type = 255;

template <class Field>
byte_span bytes_of(Field& field) {
    return {reinterpret_cast<std::uint8_t*>(&field), sizeof field};
}

template <class Record>
void encode_list(mg_writer& out, const std::vector<Record>& list, void (*encode)(mg_writer&, const Record&)) {
    if (list.size() > mg_list_limit)
        return out.fail();
    out.u8(static_cast<std::uint8_t>(list.size()));
    for (const Record& record : list)
        encode(out, record);
}

/// Entries beyond the limit are not skipped: whatever follows the list is read from right after the last one taken.
template <class Record>
std::vector<Record> decode_list(mg_reader& in, Record (*decode)(mg_reader&)) {
    std::vector<Record> list(std::min<std::size_t>(in.u8(), mg_list_limit));
    for (Record& record : list)
        record = decode(in);
    return list;
}

} // namespace

bool media_fmt_compare(const media_fmt& a, const media_fmt& b) {
    return (a.payload_type == b.payload_type && a.payload_type != no_payload_type) || a.name == b.name;
}

mg_writer& mg_writer::number(std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        payload_.push_back(static_cast<std::uint8_t>(value >> 8 * i));
    return *this;
}

mg_writer& mg_writer::bytes(byte_view data) {
    std::copy(data.begin(), data.end(), std::back_inserter(payload_));
    return *this;
}

mg_writer& mg_writer::name(std::string_view text) {
    std::string field{text};
    field.resize(name_size);
    return bytes(as_bytes(field));
}

mg_writer& mg_writer::counted_text(std::string_view text) {
    if (text.size() > UINT8_MAX)
        fail();
    return u8(static_cast<std::uint8_t>(text.size())).bytes(as_bytes(text));
}

byte_view mg_reader::bytes(std::size_t size) {
    if (size > rest_.size()) {
        fail();
        return rest_ = {};
    }
    return std::exchange(rest_, rest_.subspan(size)).first(size);
}

std::uint32_t mg_reader::number(std::size_t size) {
    std::uint32_t value = 0;
    for (int shift = 0; const std::uint32_t byte : bytes(size)) {
        value |= byte << shift;
        shift += 8;
    }
    return value;
}

std::string mg_reader::name() { return std::string{text_before(as_text(bytes(name_size)), '\0')}; }

std::string mg_reader::counted_text() { return std::string{as_text(bytes(u8()))}; }

void encode_sin(mg_writer& out, const std::optional<sockaddr_in>& address) {
    if (address && address->sin_family != AF_INET)
        return out.fail();
    sockaddr_in sent = address.value_or(sockaddr_in{});
    out.bytes(bytes_of(sent.sin_addr)).bytes(bytes_of(sent.sin_port));
}

std::optional<sockaddr_in> decode_sin(mg_reader& in) {
    sockaddr_in address{.sin_family = AF_INET};
    for (const byte_span field : {bytes_of(address.sin_addr), bytes_of(address.sin_port)})
        for (std::uint8_t& byte : field)
            byte = in.u8();
    return address.sin_addr.s_addr || address.sin_port ? std::optional{address} : std::nullopt;
}

void encode_media_fmt(mg_writer& out, const media_fmt& format) {
    if (format.name.empty())
        return out.fail();
    out.name(format.name).u8(format.payload_type).i32(format.bit_rate).u8(0).i32(format.clock_rate);
    out.u16(format.bytes_per_frame).u16(format.samples_per_frame).u16(format.frames_per_packet).u16(format.frame_ms);
    out.u8(0);
}

media_fmt decode_media_fmt(mg_reader& in) {
    media_fmt format{.name = in.name(), .payload_type = in.u8(), .bit_rate = in.i32()};
    in.u8(); // reserved
    format.clock_rate = in.i32();
    format.bytes_per_frame = in.u16();
    format.samples_per_frame = in.u16();
    format.frames_per_packet = in.u16();
    format.frame_ms = in.u16();
    in.u8(); // reserved
    return format;
}

void encode_channel_info(mg_writer& out, const channel_info& channel) {
    out.i32(channel.id).i32(channel.type).u8(channel.mode);
    for (const auto& address : {channel.local_rtp, channel.local_rtcp, channel.remote_rtp, channel.remote_rtcp})
        encode_sin(out, address);
    if (channel.format)
        encode_media_fmt(out, *channel.format);
}

channel_info decode_channel_info(mg_reader& in) {
    channel_info channel{.id = in.i32(), .type = in.i32(), .mode = in.u8()};
    for (auto* address : {&channel.local_rtp, &channel.local_rtcp, &channel.remote_rtp, &channel.remote_rtcp})
        *address = decode_sin(in);
    if (!in.at_end())
        channel.format = decode_media_fmt(in);
    return channel;
}

void encode_device_info(mg_writer& out, const device_info& device) {
    out.u8(static_cast<std::uint8_t>(device.type)).name(device.name);
    encode_list(out, device.formats, encode_media_fmt);
}

device_info decode_device_info(mg_reader& in) {
    const device_type type{in.u8()};
    if (type < device_type::audio || type > device_type::data)
        in.fail();
    return {.type = type, .name = in.name(), .formats = decode_list(in, decode_media_fmt)};
}

void encode_media_gateway_info(mg_writer& out, const media_gateway_info& gateway) {
    out.name(gateway.name).u16(0);
    encode_list(out, gateway.devices, encode_device_info);
}

media_gateway_info decode_media_gateway_info(mg_reader& in) {
    media_gateway_info gateway{.name = in.name()};
    in.u16(); // reserved
    gateway.devices = decode_list(in, decode_device_info);
    return gateway;
}

} // namespace tipring
