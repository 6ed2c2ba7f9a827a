// A SIP message as plain text. It shares no code with the daemon's SIP floor, so that it can tell on it.
#pragma once

#include "flows/rig/script.h"

#include <optional>

namespace tipring::test {

struct wire_message {
    /// Never fails: what is not SIP has neither method nor status.
    static wire_message parse(std::string_view text);

    std::string start_line;
    texts headers; // whole lines, in order
    std::string body;

    // Of a received message
    std::string raw;    // the datagram, before any deciphering
    std::string source; // "a.b.c.d:port"
    instant arrival;

    /// With a Content-Length, unless it has one.
    std::string text() const;

    std::string method() const; // empty in a response
    std::string uri() const;
    int status() const; // 0 in a request

    /// The first value, or empty. Names are compared without regard to case.
    std::string header(std::string_view name) const;
    texts values(std::string_view name) const;
    bool has(std::string_view name) const { return !values(name).empty(); }

    /// A parameter of a header, such as the "tag" of "To" or the "nonce" of "Authorization", without its quotes.
    std::string parameter(std::string_view name, std::string_view key) const;

    std::string call_id() const { return header("Call-ID"); }
    int cseq() const;
    std::string cseq_method() const;

    /// The rest of the body's first line that begins so, or empty.
    std::string body_line(std::string_view beginning) const;

    /// Each "Name: value" takes the place of the headers of that name, or is added; "Name:" only removes them.
    wire_message& set(const texts& lines);

    // The expectations give the message back, so that they can be chained.

    /// The start line and every header, exactly and in order.
    wire_message expect_head(const texts& patterns, place at = {}) const;

    /// Every line of the body.
    wire_message expect_body(const texts& patterns, place at = {}) const;

    /// These lines, anywhere in the head or the body.
    wire_message expect_lines(const texts& patterns, place at = {}) const;

    /// Credentials in this header, "Authorization" or "Proxy-Authorization", that are right for the request.
    wire_message expect_digest(std::string_view name, const std::string& login, const std::string& password,
                               place at = {}) const;
};

/// The URI in a From, To, Contact or Route value.
std::string uri_in(std::string_view value);

struct sdp_options {
    std::string address;                    // by default the peer's; "0.0.0.0" holds
    std::optional<int> port;                // by default the call's
    std::vector<int> formats = {0, 8, 101}; // those from 96 on are telephone-event
    texts attributes;                       // further lines, such as "a=sendonly"
    bool t38 = false;                       // a fax stream in place of the audio
};

std::string make_sdp(const sdp_options& options, const std::string& default_address, int default_port);

} // namespace tipring::test
