// The messages that the client writes on the control connection.
#pragma once

#include "relay/packet.h"
#include "relay/relay.h"

namespace tipring {

byte_buffer relay_build_method_request(const relay& handle);

/// The authentication request for the method that the server chose: empty when that needs none, and none when we
/// cannot serve it. Method 0xC5 also gives the handle its session key and turns the masking on.
std::optional<byte_buffer> relay_do_auth(relay& handle, std::uint8_t method);

relay_packet relay_build_cmd_request(relay_command command, const sockaddr_in& address);

} // namespace tipring
