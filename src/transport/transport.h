// The SIP socket: one datagram out for each writable event, and one in for each readable one, through the cipher and
// the filters to the transaction layer.
#pragma once

#include "model/app.h"

namespace tipring {

void transport_send(ksock& sock);
void transport_recv(ksock& sock);
void transport_error(ksock& sock);

} // namespace tipring
