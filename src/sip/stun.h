// The STUN messages of RFC 3489, with which the daemon learns its public address. What the codec has to say goes to
// standard output.
#pragma once

#include "runtime/net.h"

namespace tipring {

constexpr int default_stun_port = 3478;

constexpr std::uint16_t stun_binding_request = 0x0001;
constexpr std::uint16_t stun_binding_response = 0x0101;

/// Stands wherever an HMAC belongs: none is computed or verified.
constexpr std::string_view stun_integrity_text = "hmac-not-implemented";

using stun_id = std::array<std::uint8_t, 16>;

struct stun_address {
    sockaddr_in endpoint;
    std::uint8_t reserved = 0;
};

struct stun_error {
    std::uint8_t error_class;
    std::uint8_t number;
    std::string reason;
    std::uint16_t reserved = 0;
};

struct stun_message {
    std::uint16_t type;
    stun_id id;
    std::optional<stun_address> mapped_address;
    std::optional<stun_address> response_address;
    std::optional<std::uint32_t> change_request;
    std::optional<stun_address> source_address;
    std::optional<stun_address> changed_address;
    std::optional<std::string> username; // this and the password have a length that is a multiple of 4
    std::optional<std::string> password;
    std::optional<std::array<std::uint8_t, 20>> message_integrity;
    std::optional<stun_error> error_code;
    std::optional<std::vector<std::uint16_t>> unknown_attributes;
    std::optional<stun_address> reflected_from;
};

/// None when the datagram is no well-formed message. Anything but STUN is turned away on its first four bytes.
std::optional<stun_message> stunParseMessage(byte_view datagram, bool verbose);

/// A password that is not empty adds MessageIntegrity.
byte_buffer stunEncodeMessage(const stun_message& message, std::string_view password, bool verbose);

/// A Binding Request with a random id. An `id_byte` other than 0 becomes the id's first byte.
stun_message stunBuildReqSimple(std::string_view username, bool change_port, bool change_ip, std::uint8_t id_byte);

std::uint32_t stunRand();

void printStunAddress4(const sockaddr_in& address);

} // namespace tipring
