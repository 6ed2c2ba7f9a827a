#include "sip/stun.h"

#include "runtime/bigendian.h"
#include "runtime/log.h"
#include "runtime/random.h"

#include <algorithm>
#include <cassert>

namespace tipring {
namespace {

constexpr std::size_t header_size = 20;
constexpr std::size_t longest_text = 255;
constexpr std::uint8_t family_ipv4 = 1;
constexpr std::uint8_t family_ipv6 = 2;
constexpr std::uint32_t change_ip_flag = 0x04;
constexpr std::uint32_t change_port_flag = 0x02;

enum attribute_type : std::uint16_t {
    MappedAddress = 0x0001,
    ResponseAddress = 0x0002,
    ChangeRequest = 0x0003,
    SourceAddress = 0x0004,
    ChangedAddress = 0x0005,
    Username = 0x0006,
    Password = 0x0007,
    MessageIntegrity = 0x0008,
    ErrorCode = 0x0009,
    UnknownAttributes = 0x000a,
    ReflectedFrom = 0x000b,
    first_optional_attribute = 0x8000, // from here on a receiver may skip what it does not know
};

using integrity_value = decltype(stun_message::message_integrity)::value_type;
using type_list = decltype(stun_message::unknown_attributes)::value_type;

/// Prints why a value is no good, and stands for that value.
#define REJECT(...) (log_stdout(__VA_ARGS__), std::nullopt)

std::optional<stun_address> parse_address(byte_view value) {
    if (value.size() != 8)
        return REJECT("hdrlen wrong for Address\n");
    bigendian_reader in{value};
    const std::uint8_t reserved = in.u8(), family = in.u8();
    if (family == family_ipv6)
        return REJECT("ipv6 not supported\n");
    if (family != family_ipv4)
        return REJECT("bad address family: %x\n", family);
    const int port = in.u16();
    return stun_address{make_sockaddr_in({htonl(in.u32())}, port), reserved};
}

std::optional<std::uint32_t> parse_change_request(byte_view value) {
    if (value.size() != 4)
        return REJECT("hdr length = %zu expecting %d\nIncorrect size for ChangRequest\n", value.size(), 4);
    return bigendian_reader{value}.u32();
}

std::optional<std::string> parse_text(byte_view value) {
    if (value.size() > longest_text)
        return REJECT("String is too large\n");
    if (value.size() % 4 != 0)
        return REJECT("Bad length string %zu\n", value.size());
    return std::string{as_text(value)};
}

std::optional<integrity_value> parse_integrity(byte_view value) {
    integrity_value integrity;
    if (value.size() != integrity.size())
        return REJECT("MessageIntegrity must be 20 bytes\n");
    std::copy(value.begin(), value.end(), integrity.begin());
    return integrity;
}

std::optional<stun_error> parse_error(byte_view value) {
    bigendian_reader in{value};
    const std::uint16_t reserved = in.u16();
    const std::uint8_t error_class = in.u8(), number = in.u8();
    if (in.failed())
        return std::nullopt;
    if (in.rest().size() > longest_text)
        return REJECT("head on Error too large\n");
    return stun_error{error_class, number, std::string{as_text(in.rest())}, reserved};
}

std::optional<type_list> parse_type_list(byte_view value) {
    if (value.size() > 16 || value.size() % 4 != 0)
        return std::nullopt;
    type_list types;
    for (bigendian_reader in{value}; !in.rest().empty();)
        types.push_back(in.u16());
    return types;
}

template <class Value>
bool store(std::optional<Value>& field, std::optional<Value> value, const char* name) {
    field = std::move(value);
    if (!field)
        log_stdout("problem parsing %s\n", name);
    return field.has_value();
}

bool parse_attribute(stun_message& message, std::uint16_t type, byte_view value, bool verbose) {
    switch (type) {
    case MappedAddress:
        return store(message.mapped_address, parse_address(value), "MappedAaddress");
    case ResponseAddress:
        return store(message.response_address, parse_address(value), "ResponseAddress");
    case ChangeRequest:
        return store(message.change_request, parse_change_request(value), "ChangeRequest");
    case SourceAddress:
        return store(message.source_address, parse_address(value), "SourceAddress");
    case ChangedAddress:
        return store(message.changed_address, parse_address(value), "ChangeAddress");
    case Username:
        return store(message.username, parse_text(value), "Username");
    case Password:
        return store(message.password, parse_text(value), "Password");
    case MessageIntegrity:
        return store(message.message_integrity, parse_integrity(value), "MessageIntegrity");
    case ErrorCode:
        return store(message.error_code, parse_error(value), "ErrorCode");
    case UnknownAttributes:
        return store(message.unknown_attributes, parse_type_list(value), "UnknownAttribute");
    case ReflectedFrom:
        return store(message.reflected_from, parse_address(value), "ReflectedFrom");
    }
    if (verbose)
        log_stdout("Unknown attribute: %x\n", type);
    return type >= first_optional_attribute;
}

std::optional<stun_message> parse_body(std::uint16_t message_type, bigendian_reader in, bool verbose) {
    stun_message message{message_type};
    for (std::uint8_t& byte : message.id)
        byte = in.u8();
    while (!in.rest().empty()) {
        const std::uint16_t type = in.u16();
        const byte_view value = in.bytes(in.u16());
        if (in.failed())
            return REJECT("claims attribute is larger than size of message (attribute type=%x)\n", type);
        if (!parse_attribute(message, type, value, verbose))
            return std::nullopt;
    }
    return message;
}

void describe_address(const char* name, const std::optional<stun_address>& address) {
    if (!address)
        return;
    log_stdout("%s is ", name);
    printStunAddress4(address->endpoint);
}

/// A line for each attribute. Those that are no address begin with `prefix`, and `link` follows their name.
void describe(const stun_message& message, const char* prefix, const char* link) {
    describe_address("mappedAddress", message.mapped_address);
    describe_address("reponseAddress", message.response_address);
    if (message.change_request)
        log_stdout("%sChangeRequest%s%x\n", prefix, link, *message.change_request);
    describe_address("sourceAddress", message.source_address);
    describe_address("changedAddress", message.changed_address);
    if (message.username)
        log_stdout("%sUsername%s%s\n", prefix, link, printable(*message.username).c_str());
    if (message.password)
        log_stdout("%sPassword%s(hidden)\n", prefix, link);
    if (const auto& error = message.error_code)
        log_stdout("%sErrorCode%sclass=%d number=%d reason=%s\n", prefix, link, error->error_class, error->number,
                   printable(error->reason).c_str());
    if (message.unknown_attributes)
        log_stdout("%sUnknownAttribute%s???\n", prefix, link);
    describe_address("reflectedFrom", message.reflected_from);
}

void encode_value(bigendian_writer& out, const stun_address& address) {
    out.u8(address.reserved).u8(family_ipv4);
    out.u16(ntohs(address.endpoint.sin_port)).u32(ntohl(address.endpoint.sin_addr.s_addr));
}

void encode_value(bigendian_writer& out, std::uint32_t flags) { out.u32(flags); }

void encode_value(bigendian_writer& out, std::string_view text) {
    assert(text.size() % 4 == 0);
    out.bytes(as_bytes(text));
}

void encode_value(bigendian_writer& out, const stun_error& error) {
    out.u16(error.reserved).u8(error.error_class).u8(error.number).bytes(as_bytes(error.reason));
}

void encode_value(bigendian_writer& out, const type_list& types) {
    for (const std::uint16_t type : types)
        out.u16(type);
}

template <class Value>
void encode_attribute(bigendian_writer& out, attribute_type type, const std::optional<Value>& field) {
    if (!field)
        return;
    bigendian_writer value;
    encode_value(value, *field);
    out.u16(type).u16(value.written.size()).bytes(value.written);
}

byte_buffer encode_attributes(const stun_message& message, bool with_integrity) {
    bigendian_writer out;
    encode_attribute(out, MappedAddress, message.mapped_address);
    encode_attribute(out, ResponseAddress, message.response_address);
    encode_attribute(out, ChangeRequest, message.change_request);
    encode_attribute(out, SourceAddress, message.source_address);
    encode_attribute(out, ChangedAddress, message.changed_address);
    encode_attribute(out, Username, message.username);
    encode_attribute(out, Password, message.password);
    encode_attribute(out, ErrorCode, message.error_code);
    encode_attribute(out, UnknownAttributes, message.unknown_attributes);
    encode_attribute(out, ReflectedFrom, message.reflected_from);
    if (with_integrity)
        encode_attribute(out, MessageIntegrity, std::optional{stun_integrity_text});
    return out.written;
}

stun_id random_id() {
    stun_id id;
    std::generate(id.begin(), id.end(), [] { return static_cast<std::uint8_t>(stunRand()); });
    return id;
}

} // namespace

std::optional<stun_message> stunParseMessage(byte_view datagram, bool verbose) {
    if (verbose)
        log_stdout("Received stun message: %zu bytes\n", datagram.size());
    if (datagram.size() < header_size)
        return REJECT("Bad message\n");
    bigendian_reader in{datagram};
    const std::uint16_t type = in.u16(), length = in.u16();
    if (datagram.size() != header_size + length)
        return REJECT("Message header length doesn't match message size: %d - %zu\n", length, datagram.size());
    auto message = parse_body(type, in, verbose);
    if (message && verbose)
        describe(*message, "", " = ");
    return message;
}

byte_buffer stunEncodeMessage(const stun_message& message, std::string_view password, bool verbose) {
    if (verbose) {
        log_stdout("Encoding stun message: \n");
        describe(message, "Encoding ", ": ");
        log_stdout("\n");
    }
    const byte_buffer attributes = encode_attributes(message, !password.empty());
    return bigendian_writer{}.u16(message.type).u16(attributes.size()).bytes(message.id).bytes(attributes).written;
}

stun_message stunBuildReqSimple(std::string_view username, bool change_port, bool change_ip, std::uint8_t id_byte) {
    stun_message request{stun_binding_request, random_id()};
    if (id_byte != 0)
        request.id[0] = id_byte;
    request.change_request = (change_ip ? change_ip_flag : 0) | (change_port ? change_port_flag : 0);
    if (!username.empty())
        request.username = username;
    return request;
}

std::uint32_t stunRand() { return random_u32(); }

void printStunAddress4(const sockaddr_in& address) { log_stdout("%s\n", to_text(address).c_str()); }

} // namespace tipring
