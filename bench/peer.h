// The far end of everything that is measured: a registrar that takes everybody, and a caller that acknowledges
// every answer. While it waits it also runs the daemon's handset and media gateway.
#pragma once

#include "standin/handset.h"
#include "standin/media_gateway.h"

#include <unordered_map>

namespace tipring::bench {

/// A request for the number 201 on this port of loopback. Each new one has a Call-ID of its own.
struct request {
    request(std::string first_method, int agent_port);

    std::string head() const; // without Content-Length
    std::string text() const;

    std::string method;
    int port;
    std::string call_id;
    int cseq = 1;
    std::string to = "<sip:201@127.0.0.1>";
    std::string body; // an offer in an INVITE
};

/// A whole message.
std::string joined(const std::string& head, const std::string& body);

struct reply {
    bool is_ok = false; // 200, or the request itself from the echo loop
    std::string to;
};

class peer {
public:
    peer();

    void send(int port, std::string_view datagram);
    void send(const request& sent) { send(sent.port, sent.text()); }

    /// The last that came to this request.
    const reply& reply_to(const request& sent) { return replies_[sent.call_id + sent.method]; }

    /// Sends the request and waits for its 200.
    bool succeeds(const request& sent, milliseconds limit = 2s);

    /// Serves until the condition holds. False when the limit passes first.
    bool serve_until(const std::function<bool()>& condition, milliseconds limit);
    void serve_until(instant deadline);

    request bye_for(const request& invite);

    // The handset is lifted only when it rings, and put down only when it is lifted.
    void pick_up();
    void hang_up();

    bool picks_up_at_once = true;
    int registrations = 0;
    standin::media_gateway gateway;

private:
    void serve(instant deadline);
    void take(std::string_view message, const sockaddr_in& sender);

    unique_fd socket_;
    standin::handset handset_;
    bool ringing_ = false;
    bool off_hook_ = false;
    std::unordered_map<std::string, reply> replies_; // by Call-ID and method
};

} // namespace tipring::bench
