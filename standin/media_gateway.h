// A stand-in for the media-gateway process. It speaks the whole protocol and reserves real RTP and RTCP ports, but
// carries no audio. It never blocks: whoever owns it calls step().
#pragma once

#include "gateway/mgproto.h"
#include "runtime/klist.h"

#include <functional>
#include <map>
#include <set>

namespace tipring::standin {

struct gateway_options {
    std::string address = "/tmp/mg0";     // in any form that the daemon takes
    std::string media_host = "127.0.0.1"; // where the ports are reserved
    int first_port = 16384;               // channels get the free even ports from here on, in turn
    std::vector<std::string> codecs = {"ulaw", "alaw", "g729", "g7231", "gsm"};

    /// Gets one line for each thing that a session is told:
    ///
    ///     session 1: channel 1 opened on 127.0.0.1:16384
    ///     session 1: channel 1 ulaw/0 to 127.0.0.1:4000        with ", 20 ms" after it if a packet time is given
    ///     session 1: channel 1 t38fax to 127.0.0.1:4002
    ///     session 1: channel 1 telephone-event/101
    ///     session 1: channel 1 on                              or off, or conference
    ///     session 1: channel 1 key 5 as telephone-event/101
    ///     session 1: channel 1 closed
    ///     session 1: crypt = "N2C"
    ///     session 1: refused set_channel_info: no such channel
    ///     session 1: ended
    std::function<void(const std::string&)> report;
};

struct gateway_channel {
    channel_info info; // the reserved local addresses; the remote ones and the voice or fax format as last set
    channel_enable enable = channel_enable::off;
    std::optional<int> telephone_event; // its payload type
    std::string keys;                   // every key that it was told to send
    unique_fd rtp_socket;
    unique_fd rtcp_socket;
};

struct gateway_session {
    int number = 0; // from 1, and never given twice
    std::vector<gateway_channel> channels;
    std::map<std::string, std::string> attributes;
};

class media_gateway {
public:
    explicit media_gateway(gateway_options initial = {}) : options(std::move(initial)) {}
    ~media_gateway() { stop(); }

    /// Begins to listen; errno says why it could not.
    bool start();

    /// Ends every connection and removes the socket, as if the process had ended. It can be started again.
    void stop();

    /// Accepts connections, answers the requests that have arrived, and ends the sessions whose connections closed.
    void step();

    /// The descriptors that become readable when step() has work.
    std::vector<int> descriptors() const;

    /// The live sessions, oldest first; valid until the next step. A connection is a session from its first request
    /// other than the handshake.
    std::vector<const gateway_session*> sessions() const;

    /// All connections: sessions, handshakes, monitors.
    int connection_count() const { return connections_.count(); }

    gateway_options options;
    std::set<mg_opcode> refused; // requests of these kinds get an error reply
    bool silent = false;         // step() does nothing, as in a frozen process; what arrives waits for its return

private:
    struct connection {
        unique_fd socket;
        byte_buffer input;
        std::optional<gateway_session> session;
    };

    /// What a request on a session did, in words, or why it was refused.
    struct outcome {
        bool granted;
        std::string text;
    };

    bool serve(connection& client);
    mg_writer answer(connection& client, byte_view payload);
    outcome perform(gateway_session& session, mg_opcode opcode, mg_reader& request, mg_writer& reply);
    outcome open_channel(gateway_session& session, mg_reader& request, mg_writer& reply);
    outcome set_channel_info(gateway_session& session, mg_reader& request, mg_writer& reply);
    outcome set_channel_enable(gateway_session& session, mg_reader& request);
    outcome close_channel(gateway_session& session, mg_reader& request);
    outcome send_event(gateway_session& session, mg_reader& request);
    outcome set_session_attr(gateway_session& session, mg_reader& request);
    bool reserve_ports(gateway_channel& channel);
    void report(const connection& client, const std::string& what) const;

    unique_fd listener_;
    klist<connection> connections_;
    int last_session_ = 0;
    int next_port_pair_ = 0;
};

} // namespace tipring::standin
