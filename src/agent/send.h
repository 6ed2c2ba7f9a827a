// Putting messages on their way: into transactions, or as datagrams onto the SIP socket's queue.
#pragma once

#include "model/app.h"

namespace tipring {

/// Sends a request in a new client transaction. Null when there is no request, or no transaction for it.
osip_transaction_t* phone_send_request(phone& phone, sip_message request);

/// Answers a request with a bare status, and with a To tag of ours if it has none.
void phone_respond(phone& phone, osip_transaction_t& transaction, int status);

/// Queues a datagram on the SIP socket. One for a host name waits for the resolver.
bool sip_sendto(app& app, byte_view data, const hop& destination);

/// The same, and logs a dotted destination.
bool msg_send(app& app, byte_view data, const hop& destination);

/// The same for the text of a SIP message, which it logs.
void msg_send_text(app& app, const std::string& text, const hop& destination);

} // namespace tipring
