#include "peer.h"

#include "process.h"
#include "standin/listener.h"

namespace tipring::bench {
namespace {

constexpr const char* offer = "v=0\r\n"
                              "o=ann 1 1 IN IP4 127.0.0.1\r\n"
                              "s=call\r\n"
                              "c=IN IP4 127.0.0.1\r\n"
                              "t=0 0\r\n"
                              "m=audio 4000 RTP/AVP 0 8 101\r\n"
                              "a=rtpmap:0 PCMU/8000\r\n"
                              "a=rtpmap:8 PCMA/8000\r\n"
                              "a=rtpmap:101 telephone-event/8000\r\n"
                              "a=fmtp:101 0-15\r\n"
                              "a=sendrecv\r\n";

int requests_made = 0;

sockaddr_in loopback(int port) { return make_sockaddr_in({htonl(INADDR_LOOPBACK)}, port); }

std::string header(std::string_view message, const std::string& name) {
    const std::string_view line = text_from(message, message.find('\n' + name + ':'));
    return std::string{chop(text_before(text_after(line, ':'), '\n'))};
}

std::string lines_of(std::string_view message, std::initializer_list<std::string> names) {
    std::string lines;
    for (const std::string& name : names)
        if (const std::string value = header(message, name); !value.empty())
            lines += name + ": " + value + "\r\n";
    return lines;
}

std::string ok_for(std::string_view request) {
    const std::string copied = lines_of(request, {"Via", "From", "To", "Call-ID", "CSeq", "Contact"});
    return joined("SIP/2.0 200 OK\r\n" + copied + "Expires: 3600\r\n", "");
}

/// That of a 200 is a transaction of its own.
std::string ack_for(std::string_view response, int status, int port) {
    const std::string via = status == 200
                                ? format("Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK%d\r\n", ++requests_made)
                                : lines_of(response, {"Via"});
    const std::string start_line = format("ACK sip:201@127.0.0.1:%d SIP/2.0\r\n", port);
    return joined(start_line + via + lines_of(response, {"From", "To", "Call-ID"}) + "CSeq: 1 ACK\r\n", "");
}

} // namespace

request::request(std::string first_method, int agent_port)
    : method(std::move(first_method)), port(agent_port), call_id(format("%010d", ++requests_made)),
      body(method == "INVITE" ? offer : "") {}

std::string request::head() const {
    return format("%1$s sip:201@127.0.0.1:%2$d SIP/2.0\r\n"
                  "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK%3$s%1$s;rport\r\n"
                  "Max-Forwards: 70\r\n"
                  "From: \"Ann\" <sip:555@127.0.0.1>;tag=%3$s\r\n"
                  "To: %4$s\r\n"
                  "Call-ID: %3$s\r\n"
                  "CSeq: %5$d %1$s\r\n"
                  "Contact: <sip:555@127.0.0.1:5060>\r\n"
                  "Accept: application/sdp\r\n"
                  "%6$s",
                  method.c_str(), port, call_id.c_str(), to.c_str(), cseq,
                  body.empty() ? "" : "Content-Type: application/sdp\r\n");
}

std::string request::text() const { return joined(head(), body); }

std::string joined(const std::string& head, const std::string& body) {
    return head + format("Content-Length: %zu\r\n\r\n", body.size()) + body;
}

peer::peer() : socket_(standin::open_listener(loopback(default_sip_port), SOCK_DGRAM)) {
    if (!socket_ || !gateway.start() || !handset_.start())
        give_up("cannot open the peer's sockets");
    const int room = 4'000'000;
    setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
}

void peer::send(int port, std::string_view datagram) {
    if (send_datagram(socket_.get(), as_bytes(datagram), loopback(port)) < 0)
        give_up(format("cannot send %zu bytes", datagram.size()));
}

bool peer::succeeds(const request& sent, milliseconds limit) {
    send(sent);
    return serve_until([&] { return reply_to(sent).is_ok; }, limit);
}

bool peer::serve_until(const std::function<bool()>& condition, milliseconds limit) {
    for (const instant deadline = monotonic_now() + limit; !condition(); serve(deadline))
        if (monotonic_now() >= deadline)
            return false;
    return true;
}

void peer::serve_until(instant deadline) {
    do
        serve(deadline);
    while (monotonic_now() < deadline);
}

request peer::bye_for(const request& invite) {
    request bye{"BYE", invite.port};
    bye.call_id = invite.call_id;
    bye.cseq = invite.cseq + 1;
    bye.to = reply_to(invite).to;
    return bye;
}

void peer::pick_up() {
    if (std::exchange(ringing_, false))
        off_hook_ = handset_.send("hd");
}

void peer::hang_up() {
    if (std::exchange(off_hook_, false))
        handset_.send("hu");
}

void peer::serve(instant deadline) {
    std::vector<pollfd> slots{{socket_.get(), POLLIN, 0}, {handset_.descriptor(), POLLIN, 0}};
    for (const int fd : gateway.descriptors())
        slots.push_back({fd, POLLIN, 0});
    const nanoseconds wait = std::clamp<nanoseconds>(deadline - monotonic_now(), 0ms, 100ms);
    const timespec limit{0, static_cast<long>(wait.count())};
    if (ppoll(slots.data(), slots.size(), &limit, nullptr) <= 0)
        return;
    sockaddr_in sender{};
    socklen_t size = sizeof sender;
    for (ssize_t length;
         (length = recvfrom(socket_.get(), gs_buffer.data(), gs_buffer.size(), 0, as_sockaddr(sender), &size)) >= 0;)
        take(as_text({gs_buffer.data(), static_cast<std::size_t>(length)}), sender);
    gateway.step();
    while (const auto text = handset_.receive())
        ringing_ |= text->starts_with("rg");
    if (picks_up_at_once)
        pick_up();
}

void peer::take(std::string_view message, const sockaddr_in& sender) {
    if (message.starts_with("REGISTER ") || message.starts_with("BYE ")) {
        registrations += message.starts_with("REGISTER ");
        return send(port_of(sender), ok_for(message));
    }
    const int status = to_int(text_after(text_before(message, '\n'), ' '));
    const std::string method{text_after(header(message, "CSeq"), ' ')};
    replies_[header(message, "Call-ID") + method] = {status == 200 || message.starts_with("OPTIONS "),
                                                     header(message, "To")};
    if (method == "INVITE" && status >= 200)
        send(port_of(sender), ack_for(message, status, port_of(sender)));
}

} // namespace tipring::bench
