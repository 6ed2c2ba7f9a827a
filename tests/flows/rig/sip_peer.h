// The scripted other end of the SIP socket: registrar, proxy and far party in one.
#pragma once

#include "flows/rig/wire_message.h"
#include "rig/virtual_time.h"
#include "runtime/net.h"

#include <deque>
#include <map>

namespace tipring::test {

/// How a message differs from the usual one: {.headers = {"Alert-Info: <3>"}, .sdp = {.formats = {8}}}.
struct changes {
    std::string uri;                 // of a request
    texts headers;                   // as for wire_message::set; a From or To without a tag keeps the usual tag
    sdp_options sdp;                 // for an INVITE, its 183 and 2xx, and the ACK of a late offer
    std::optional<std::string> body; // in place of that, or "" for none; SDP unless a Content-Type is given
};

class peer_call;

class sip_peer {
public:
    /// Any loopback address; the port is 5060 unless one follows a colon.
    explicit sip_peer(std::string_view own_address);

    const std::string host;
    const std::string address; // with the port
    std::string daemon = "127.0.0.1:5060";

    /// Requests of these methods get this status at once and are not shown, as in answers["REGISTER"] = 200.
    std::map<std::string, int> answers;
    bool show_repeats = false;     // datagrams that are the same as a recent one
    bool show_keep_alives = false; // they are only counted otherwise
    int keep_alives = 0;
    std::function<std::string(std::string)> encipher, decipher; // applied to every datagram when set

    // Sending

    void send(const wire_message& message) { send_text(message.text()); }
    void send_text(const std::string& text) { send_raw(encipher ? encipher(text) : text); }
    void send_raw(std::string_view datagram);

    /// A request outside any dialog, from "Ann" at number 555, not yet sent.
    wire_message build(const std::string& method, const std::string& number, const changes& with = {});

    /// Sends such a request. Its responses are expected of the result.
    peer_call request(const std::string& method, const std::string& number, const changes& with = {});
    peer_call invite(const std::string& number, const changes& with = {});

    wire_message build_response(const wire_message& request, int status, const changes& with = {}) const;
    wire_message respond(const wire_message& request, int status, const changes& with = {});

    // Receiving

    /// Takes the oldest message that is `wanted`, if there is one.
    std::optional<wire_message> receive(const std::function<bool(const wire_message&)>& wanted = nullptr);

    /// Takes all that has come.
    std::vector<wire_message> take();
    void drain() { take(); }

    /// The oldest request of this method; whatever else has come stays.
    wire_message expect_request(const std::string& method, place at = {});

    /// The oldest INVITE that begins a call.
    peer_call expect_invite(place at = {});

    void expect_nothing(place at = {});

private:
    friend class peer_call;

    void step();
    bool is_repeat(const std::string& text);
    [[noreturn]] void missed(const std::string& what, place at) const;
    std::string new_via();
    void finish(wire_message& message, const changes& with, bool has_sdp, int media_port) const;

    unique_fd socket_;
    std::deque<wire_message> inbox_;
    std::vector<std::size_t> recent_; // hashes
    int calls_ = 0;
    pump pump_{[this] { step(); }, [this] { return std::vector{socket_.get()}; }};
};

/// The header of a 401 or a 407: peer.respond(request, 401, challenge(401)).
changes challenge(int status, const std::string& parameters = R"(realm="example.test", nonce="n1")");

/// The peer's side of one Call-ID, as caller or as callee. What sends a message gives it back.
class peer_call {
public:
    wire_message first; // the request that began it
    std::string call_id;
    std::string local;  // the peer's From or To, with its tag
    std::string remote; // the daemon's, with its tag once that is known
    std::string target;
    int cseq = 0;
    int media_port; // 4000 in a peer's first call, 4002 in its second ...

    std::string sdp(const sdp_options& options = {}) const { return make_sdp(options, peer_->host, media_port); }

    /// The value of a Replaces header with which the daemon finds this dialog.
    std::string replaces() const;

    // The peer asks

    wire_message build(const std::string& method, const changes& with = {});
    wire_message send(const wire_message& message);
    wire_message request(const std::string& method, const changes& with = {}) { return send(build(method, with)); }
    wire_message reinvite(const changes& with = {}) { return request("INVITE", with); }
    wire_message bye(const changes& with = {}) { return request("BYE", with); }
    wire_message cancel(const changes& with = {});
    wire_message refer(const std::string& refer_to);
    wire_message info(const std::string& content_type, const std::string& body);

    /// How a transfer goes, such as "200 OK".
    wire_message notify(const std::string& status_line);

    /// The oldest response, or the oldest to this method, must have this status. Lower 1xx before it are passed over.
    wire_message expect_response(int status, const std::string& method = "", place at = {});

    /// Acknowledges the final response to the latest INVITE, which it takes first if it has not been expected.
    wire_message ack(const changes& with = {}, place at = {});

    /// A re-INVITE, its 200 and the ACK. They give the 200.
    wire_message renegotiate(const sdp_options& offer, place at = {});
    wire_message hold(place at = {}) { return renegotiate({.address = "0.0.0.0"}, at); }
    wire_message resume(place at = {}) { return renegotiate({}, at); }

    // The daemon asks

    /// The oldest request must have this method.
    wire_message expect_request(const std::string& method, place at = {});

    /// To the latest request that has no final response yet: after a CANCEL, respond(200) and then respond(487).
    wire_message respond(int status, const changes& with = {}, place at = {});

    /// Responds finally and, if it was to an INVITE, expects the ACK.
    wire_message answer(int status = 200, const changes& with = {}, place at = {});

    /// Expects a request and answers it. Gives the request.
    wire_message accept(const std::string& method, int status = 200, const changes& with = {}, place at = {});

    void expect_nothing(place at = {});

    /// Takes the oldest message of this call, if there is one.
    std::optional<wire_message> receive();

private:
    friend class sip_peer;
    explicit peer_call(sip_peer& peer, const wire_message& request);

    std::optional<wire_message> take(const std::function<bool(const wire_message&)>& wanted);
    void learn(const wire_message& message);
    wire_message follow_invite(const std::string& method, const changes& with) const;

    sip_peer* peer_;
    wire_message invite_; // the latest that the peer sent
    std::optional<wire_message> invite_outcome_;
    std::vector<wire_message> unanswered_;
};

} // namespace tipring::test
