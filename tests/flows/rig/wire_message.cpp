/*
 * Reads, writes and checks SIP messages as plain text for the scripted end of a call. parse splits
 * a datagram into start line, header lines and body, and text joins them again. Headers stay whole
 * lines in their order, so a lookup searches them anew and set has no index to keep in step. The
 * expectations compare lines and return a copy of the message, while make_sdp writes the bodies.
 */
#include "flows/rig/wire_message.h"

#include "runtime/text.h"

#include <algorithm>
#include <map>
#include <md5.h>

namespace tipring::test {
namespace {

/// Only CRLF ends a line, so a bare LF shows in the line that has it.
texts lines_of(std::string_view text) {
    // The last line may lack its CRLF, and a CRLF at the very end adds no empty line: "a\r\nb" and
    // "a\r\nb\r\n" both give two lines.
    texts lines;
    while (!text.empty()) {
        lines.emplace_back(text.substr(0, text.find("\r\n")));
        text = text_from(text, lines.back().size() + 2);
    }
    return lines;
}

std::string joined(const texts& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

texts head_of(const wire_message& message) { return lines_of(message.start_line + "\r\n" + joined(message.headers)); }

std::string_view name_of(std::string_view header) { return chop(text_before(header, ':')); }
std::string_view value_of(std::string_view header) { return chop(text_after(header, ':')); }

std::string md5_of(const std::string& text) {
    char digits[MD5_DIGEST_STRING_LENGTH];
    return MD5Data(as_bytes(text).data(), text.size(), digits);
}

// Port 4000 with {0, 101} gives "m=audio 4000 RTP/AVP 0 101", the rtpmap of PCMU, then the rtpmap
// and fmtp of telephone-event. A type below 96 that is not in the table is offered by number
// alone.
texts audio_stream(int port, const std::vector<int>& formats) {
    static const std::map<int, const char*> names = {{0, "PCMU"}, {3, "GSM"}, {4, "G723"}, {8, "PCMA"}, {18, "G729"}};
    texts lines = {format("m=audio %d RTP/AVP", port)};
    for (const int type : formats) {
        lines.front() += format(" %d", type);
        if (type >= 96 || names.contains(type))
            lines.push_back(format("a=rtpmap:%d %s/8000", type, type >= 96 ? "telephone-event" : names.at(type)));
        if (type >= 96)
            lines.push_back(format("a=fmtp:%d 0-15", type));
    }
    return lines;
}

texts fax_stream(int port) {
    return {format("m=image %d udptl t38", port), "a=T38FaxVersion:0", "a=T38MaxBitRate:14400",
            "a=T38FaxRateManagement:transferredTCF", "a=T38FaxUdpEC:t38UDPRedundancy"};
}

} // namespace

wire_message wire_message::parse(std::string_view text) {
    const std::size_t head_end = std::min(text.find("\r\n\r\n"), text.size());
    const texts head = lines_of(text.substr(0, head_end));
    // An empty head has no front() to take. A text that starts with the blank line ends here too,
    // without its body.
    if (head.empty())
        return {};
    return {head.front(), {head.begin() + 1, head.end()}, std::string{text_from(text, head_end + 4)}};
}

std::string wire_message::text() const {
    // A length that a test has set is sent as it is, even a wrong one. Removing the header with
    // set brings back the computed one.
    const std::string length = has("Content-Length") ? "" : format("Content-Length: %zu\r\n", body.size());
    return start_line + "\r\n" + joined(headers) + length + "\r\n" + body;
}

std::string wire_message::method() const {
    return std::string{start_line.ends_with(" SIP/2.0") ? text_before(start_line, ' ') : ""};
}

std::string wire_message::uri() const { return std::string{text_before(text_after(start_line, ' '), ' ')}; }

int wire_message::status() const {
    return start_line.starts_with("SIP/2.0 ") ? to_int(text_after(start_line, ' ')) : 0;
}

std::string wire_message::header(std::string_view name) const {
    for (const std::string& line : headers)
        if (starts_with_nocase(line, name) && name_of(line).size() == name.size())
            return std::string{value_of(line)};
    return "";
}

texts wire_message::values(std::string_view name) const {
    texts found;
    for (const std::string& line : headers)
        if (equals_nocase(name_of(line), name))
            found.emplace_back(value_of(line));
    return found;
}

std::string wire_message::parameter(std::string_view name, std::string_view key) const {
    const std::string value = header(name);
    for (const char separator : {';', ' ', ','}) {
        const std::size_t start = value.find(separator + std::string{key} + "=");
        if (start == std::string::npos)
            continue;
        const std::string_view rest = text_from(value, start + key.size() + 2);
        return std::string{rest.starts_with('"') ? text_before(rest.substr(1), '"')
                                                 : rest.substr(0, rest.find_first_of(";,> "))};
    }
    return "";
}

int wire_message::cseq() const { return to_int(header("CSeq")); }

std::string wire_message::cseq_method() const { return std::string{text_after(header("CSeq"), ' ')}; }

std::string wire_message::body_line(std::string_view beginning) const {
    for (const std::string& line : lines_of(body))
        if (line.starts_with(beginning))
            return line.substr(beginning.size());
    return "";
}

wire_message& wire_message::set(const texts& lines) {
    // All old headers go before a new one is added. In a single loop, {"Route: a", "Route: b"}
    // would lose the first when the second came. What is set moves to the end.
    for (const std::string& line : lines)
        std::erase_if(headers, [&](const std::string& old) { return equals_nocase(name_of(old), name_of(line)); });
    for (const std::string& line : lines)
        if (!value_of(line).empty())
            headers.push_back(line);
    return *this;
}

wire_message wire_message::expect_head(const texts& patterns, place at) const {
    check_exactly(head_of(*this), patterns, "head", at);
    return *this;
}

wire_message wire_message::expect_body(const texts& patterns, place at) const {
    check_exactly(lines_of(body), patterns, "body of " + start_line, at);
    return *this;
}

wire_message wire_message::expect_lines(const texts& patterns, place at) const {
    check_among(lines_of(joined(head_of(*this)) + body), patterns, "message", at);
    return *this;
}

// Works out the response that the password gives and compares it with the one sent. Realm, nonce
// and uri are read from the credentials themselves, the method from the start line. Without a qop
// the older digest form applies, which has no nc and cnonce in it.
wire_message wire_message::expect_digest(std::string_view name, const std::string& login, const std::string& password,
                                         place at) const {
    const auto field = [&](std::string_view key) { return parameter(name, key); };
    const std::string qop = field("qop").empty() ? "" : field("nc") + ":" + field("cnonce") + ":" + field("qop") + ":";
    const std::string response = md5_of(md5_of(login + ":" + field("realm") + ":" + password) + ":" + field("nonce") +
                                        ":" + qop + md5_of(method() + ":" + field("uri")));
    check_exactly({field("username"), field("response")}, {login, response}, std::string{name} + " of " + method(), at);
    return *this;
}

// Within brackets a ";" belongs to the URI and is kept; without them it begins the header's own
// parameters.
std::string uri_in(std::string_view value) {
    return std::string{contains(value, "<") ? text_before(text_after(value, '<'), '>') : text_before(value, ';')};
}

std::string make_sdp(const sdp_options& options, const std::string& default_address, int default_port) {
    // Counts over the whole process, so that a later body, such as that of a re-INVITE, shows a
    // newer version in its o= line.
    static int version = 0;
    const int port = options.port.value_or(default_port);
    return joined({"v=0", format("o=peer 1 %d IN IP4 %s", ++version, default_address.c_str()), "s=-",
                   "c=IN IP4 " + (options.address.empty() ? default_address : options.address), "t=0 0"}) +
           joined(options.t38 ? fax_stream(port) : audio_stream(port, options.formats)) + joined(options.attributes);
}

} // namespace tipring::test
