// Keeping the way through NAT open: the keep-alive, STUN, and the keep-alive of the relay.
#pragma once

#include "model/app.h"

namespace tipring {

timer_next phone_check_keepalive(phone& phone);
timer_next phone_stun(phone& phone);

/// Ends the process when the relay is lost.
timer_next phone_relay(phone& phone);

/// Takes the public address from the STUN server's answer to a request of ours. False for any other datagram.
bool transport_stun_filter(phone& phone, byte_view datagram, const sockaddr_in& sender);

} // namespace tipring
