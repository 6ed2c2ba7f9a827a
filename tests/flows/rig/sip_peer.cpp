/*
 * Plays the far end of SIP calls over a real UDP socket. step() reads datagrams, answers those
 * whose method is in `answers` and queues the others in `inbox_`, from which the expectations take
 * them after a settle(). A peer_call follows one Call-ID: messages it takes pass through learn(),
 * which keeps the tags, the target and the open requests that its next message is built from.
 * Messages are made with valid defaults first, and finish() then lays the test's changes over
 * them.
 */
#include "flows/rig/sip_peer.h"

#include <algorithm>
#include <sys/socket.h>

namespace tipring::test {
namespace {

constexpr int first_media_port = 4000;
constexpr std::size_t remembered_datagrams = 256;
// The length is given because the last character is a NUL, at which a plain literal would be cut
// off.
constexpr std::string_view keep_alive{"\r\n\0", 3};

/// No two peers give the same Call-ID, tag or branch, and a flow gives the same ones on every run.
std::string new_token() {
    static int count = 0;
    return std::to_string(++count);
}

const char* reason_of(int status) {
    static const std::map<int, const char*> reasons = {
        {100, "Trying"},   {180, "Ringing"},           {183, "Session Progress"}, {200, "OK"},
        {202, "Accepted"}, {302, "Moved Temporarily"}, {486, "Busy Here"},        {487, "Request Terminated"}};
    return reasons.contains(status) ? reasons.at(status) : "Other";
}

// Appends one header per value, so repeated ones such as Via are all carried over; a name that
// `from` lacks adds nothing.
void copy_headers(wire_message& to, const wire_message& from, const texts& names) {
    for (const std::string& name : names)
        for (const std::string& value : from.values(name))
            to.headers.push_back(name + ": " + value);
}

// A tag that is already there wins, and a missing header is not created.
void ensure_tag(wire_message& message, const std::string& name, const std::string& tag) {
    if (!tag.empty() && message.has(name) && message.parameter(name, "tag").empty())
        message.set({name + ": " + message.header(name) + ";tag=" + tag});
}

std::string tag_in(const std::string& value) {
    return wire_message{.headers = {"To: " + value}}.parameter("To", "tag");
}

/// The peer's tag as callee: the same in all its responses under one Call-ID.
std::string callee_tag(const wire_message& request) {
    // Worked out from the Call-ID instead of stored, so learn() can know the tag before any
    // response has been built.
    return format("t%zu", std::hash<std::string>{}(request.call_id()) % 1'000'000);
}

// An INVITE within a dialog has a tag in To and does not count.
bool begins_call(const wire_message& message) {
    return message.method() == "INVITE" && message.parameter("To", "tag").empty();
}

} // namespace

sip_peer::sip_peer(std::string_view own_address)
    : host(text_before(own_address, ':')), address(to_text(parse_sockaddr_in(own_address).value())),
      socket_(open_socket(AF_INET, SOCK_DGRAM)) {
    const sockaddr_in own = *parse_sockaddr_in(address);
    if (bind(socket_.get(), as_sockaddr(own), sizeof own) != 0)
        fail("a peer cannot bind " + address, {});
    // One more than is remembered, since is_repeat() adds the new hash before it drops the oldest.
    recent_.reserve(remembered_datagrams + 1); // flows that watch the heap must not see it grow
}

void sip_peer::send_raw(std::string_view datagram) {
    const sockaddr_in to = parse_sockaddr_in(daemon).value();
    if (sendto(socket_.get(), datagram.data(), datagram.size(), 0, as_sockaddr(to), sizeof to) < 0)
        fail(format("a peer cannot send %zu bytes to %s", datagram.size(), daemon.c_str()), {});
    settle();
}

// A new branch makes a new transaction. Responses, a CANCEL and the ACK of a failure copy the Via
// of the request instead.
std::string sip_peer::new_via() { return "Via: SIP/2.0/UDP " + address + ";branch=z9hG4bKp" + new_token(); }

void sip_peer::finish(wire_message& message, const changes& with, bool has_sdp, int media_port) const {
    // Kept from before the changes: a test may replace From or To without giving a tag, and the
    // dialog's own is then put back.
    const std::string from_tag = message.parameter("From", "tag");
    const std::string to_tag = message.parameter("To", "tag");
    if (!with.uri.empty())
        message.start_line = message.method() + " " + with.uri + " SIP/2.0";
    // A body in the changes wins even when it is empty, which is how a test sends an INVITE
    // without an offer.
    message.body = with.body.value_or(has_sdp ? make_sdp(with.sdp, host, media_port) : "");
    if (!message.body.empty())
        message.set({"Content-Type: application/sdp"});
    // After the default Content-Type, so that info() and notify() can put their own in its place.
    message.set(with.headers);
    ensure_tag(message, "From", from_tag);
    ensure_tag(message, "To", to_tag);
}

wire_message sip_peer::build(const std::string& method, const std::string& number, const changes& with) {
    const std::string token = new_token();
    wire_message request{method + " sip:" + number + "@" + daemon + " SIP/2.0",
                         {new_via(), "From: \"Ann\" <sip:555@" + host + ">;tag=f" + token,
                          "To: <sip:" + number + "@" + host + ">", "Call-ID: call" + token + "@" + host,
                          "CSeq: 1 " + method, "Contact: <sip:555@" + address + ">", "Max-Forwards: 70"}};
    // Must agree with the port that the constructor of peer_call works out. Both use `calls_`
    // before it is raised: after three calls it is 4000 + 3 * 2 = 4006, and after a thousand it
    // begins at 4000 again.
    finish(request, with, method == "INVITE", first_media_port + calls_ % 1000 * 2);
    return request;
}

peer_call sip_peer::request(const std::string& method, const std::string& number, const changes& with) {
    peer_call call{*this, build(method, number, with)};
    // The peer is the caller here, so From is its own side; in learn(), for a call from the
    // daemon, it is To.
    call.local = call.first.header("From");
    call.remote = call.first.header("To");
    call.target = call.first.uri();
    call.cseq = call.first.cseq();
    // Through the call rather than the peer, so that an INVITE is remembered for a later CANCEL or
    // ACK.
    call.send(call.first);
    return call;
}

peer_call sip_peer::invite(const std::string& number, const changes& with) { return request("INVITE", number, with); }

wire_message sip_peer::build_response(const wire_message& request, int status, const changes& with) const {
    const bool makes_dialog = request.method() == "INVITE" && status > 100 && status < 300;
    wire_message response{format("SIP/2.0 %d %s", status, reason_of(status))};
    copy_headers(response, request, {"Via", "Record-Route", "From", "To", "Call-ID", "CSeq"});
    // A 100 is the one response that gets no tag.
    if (status > 100)
        ensure_tag(response, "To", callee_tag(request));
    if (makes_dialog)
        response.set(
            {"Contact: <" + std::string{text_before(uri_in(request.header("To")), '@')} + "@" + address + ">"});
    // A granted registration lists the contact it was asked for; "*" asks for removal and leaves
    // none to list.
    if (request.method() == "REGISTER" && status == 200 && request.header("Contact") != "*")
        copy_headers(response, request, {"Contact"});
    // An INVITE's 183 and 2xx carry a session description; a 180 has none unless the changes bring
    // a body.
    finish(response, with, makes_dialog && status >= 183, first_media_port);
    return response;
}

wire_message sip_peer::respond(const wire_message& request, int status, const changes& with) {
    wire_message response = build_response(request, status, with);
    send(response);
    return response;
}

void sip_peer::step() {
    static char buffer[65536];
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    for (ssize_t size;
         (size = recvfrom(socket_.get(), buffer, sizeof buffer, 0, as_sockaddr(from), &from_size)) >= 0;) {
        const std::string raw(buffer, size);
        // The deciphered text is what gets parsed and compared, while `raw` keeps the bytes as
        // they came.
        const std::string text = decipher ? decipher(raw) : raw;
        wire_message message = wire_message::parse(text);
        message.raw = raw;
        message.source = to_text(from);
        message.arrival = monotonic_now();
        const bool is_keep_alive = raw == keep_alive || text == keep_alive;
        keep_alives += is_keep_alive;
        // Comes before the check for repeats, so a request that is sent again is answered again.
        // What is answered here does not reach the inbox.
        if (answers.contains(message.method()))
            respond(message, answers.at(message.method()));
        else if (is_keep_alive ? show_keep_alives : !is_repeat(text) || show_repeats)
            inbox_.push_back(std::move(message));
    }
}

bool sip_peer::is_repeat(const std::string& text) {
    const std::size_t hash = std::hash<std::string>{}(text);
    // Erased and added again, a repeated hash becomes the newest, so a datagram that keeps coming
    // is not forgotten.
    const bool known = std::erase(recent_, hash) > 0;
    recent_.push_back(hash);
    if (recent_.size() > remembered_datagrams)
        recent_.erase(recent_.begin());
    return known;
}

std::optional<wire_message> sip_peer::receive(const std::function<bool(const wire_message&)>& wanted) {
    settle();
    const auto found = wanted ? std::ranges::find_if(inbox_, wanted) : inbox_.begin();
    // Also the way out for an empty inbox when no condition is given.
    if (found == inbox_.end())
        return std::nullopt;
    wire_message message = std::move(*found);
    inbox_.erase(found);
    return message;
}

std::vector<wire_message> sip_peer::take() {
    settle();
    const std::deque<wire_message> all = std::exchange(inbox_, {});
    return {all.begin(), all.end()};
}

void sip_peer::missed(const std::string& what, place at) const {
    texts waiting;
    for (const wire_message& message : inbox_)
        waiting.push_back(printable(message.start_line) + " (" + message.header("CSeq") + ", " + message.call_id() +
                          ")");
    fail("peer " + address + ": expected " + what + "\nwaiting:" + listed(waiting), at);
}

// Finds the method anywhere in the inbox and leaves earlier messages waiting, unlike the call's
// own expect_request(), which insists on the next request.
wire_message sip_peer::expect_request(const std::string& method, place at) {
    const auto request = receive([&](const wire_message& message) { return message.method() == method; });
    if (!request)
        missed(method, at);
    return *request;
}

peer_call sip_peer::expect_invite(place at) {
    const auto invite = receive(begins_call);
    if (!invite)
        missed("a new INVITE", at);
    peer_call call{*this, *invite};
    // The constructor fills in neither the two parties nor the target; they come from the INVITE
    // here, which also becomes the request that respond() answers.
    call.learn(*invite);
    return call;
}

void sip_peer::expect_nothing(place at) {
    settle();
    if (!inbox_.empty())
        missed("nothing", at);
}

changes challenge(int status, const std::string& parameters) {
    return {.headers = {(status == 407 ? "Proxy-Authenticate: Digest " : "WWW-Authenticate: Digest ") + parameters}};
}

peer_call::peer_call(sip_peer& peer, const wire_message& request)
    : first(request), call_id(request.call_id()), media_port(first_media_port + peer.calls_ % 1000 * 2), peer_(&peer) {
    // Raised after `media_port` was set, and just for an INVITE, so other requests use up no port.
    peer.calls_ += request.method() == "INVITE";
}

// Named from the daemon's side, as the one that looks the call up: its own tag is `remote` here
// and goes into to-tag.
std::string peer_call::replaces() const { return call_id + ";to-tag=" + tag_in(remote) + ";from-tag=" + tag_in(local); }

wire_message peer_call::build(const std::string& method, const changes& with) {
    wire_message request{method + " " + target + " SIP/2.0",
                         {peer_->new_via(), "From: " + local, "To: " + remote, "Call-ID: " + call_id,
                          format("CSeq: %d %s", ++cseq, method.c_str()),
                          "Contact: <" + std::string{text_before(uri_in(local), '@')} + "@" + peer_->address + ">",
                          "Max-Forwards: 70"}};
    peer_->finish(request, with, method == "INVITE", media_port);
    return request;
}

wire_message peer_call::send(const wire_message& message) {
    if (message.method() == "INVITE") {
        invite_ = message;
        // The outcome of an earlier INVITE must not satisfy ack(), which waits until this one has
        // its own.
        invite_outcome_.reset();
    }
    peer_->send(message);
    return message;
}

/// A CANCEL, or the ACK of a failure: both belong to the INVITE's own transaction.
wire_message peer_call::follow_invite(const std::string& method, const changes& with) const {
    wire_message request{method + " " + invite_.uri() + " SIP/2.0"};
    copy_headers(request, invite_, {"Via", "From", "Call-ID", "Max-Forwards"});
    // The failure's To has the tag that the callee added, and the ACK must repeat it; a CANCEL
    // repeats the INVITE as it was sent. For an ACK the outcome must be known, which ack() sees
    // to.
    copy_headers(request, method == "ACK" ? *invite_outcome_ : invite_, {"To"});
    request.set({format("CSeq: %d %s", invite_.cseq(), method.c_str())});
    // An INVITE without a body leaves the offer to the 2xx, so the answer to it has to travel in
    // the ACK.
    const bool answers_offer = method == "ACK" && invite_outcome_->status() < 300 && invite_.body.empty();
    peer_->finish(request, with, answers_offer, media_port);
    return request;
}

wire_message peer_call::cancel(const changes& with) { return send(follow_invite("CANCEL", with)); }

wire_message peer_call::refer(const std::string& refer_to) {
    return request("REFER", {.headers = {"Refer-To: " + refer_to, "Referred-By: <" + uri_in(local) + ">"}});
}

wire_message peer_call::info(const std::string& content_type, const std::string& body) {
    return request("INFO", {.headers = {"Content-Type: " + content_type}, .body = body});
}

wire_message peer_call::notify(const std::string& status_line) {
    // "180 Ringing" keeps the subscription active, while "200 OK" ends it.
    const std::string state = to_int(status_line) < 200 ? "active;expires=60" : "terminated;reason=noresource";
    return request("NOTIFY", {.headers = {"Event: refer", "Subscription-State: " + state,
                                          "Content-Type: message/sipfrag;version=2.0"},
                              .body = "SIP/2.0 " + status_line + "\r\n"});
}

wire_message peer_call::expect_response(int status, const std::string& method, place at) {
    const auto wanted = [&](const wire_message& message) {
        return message.status() != 0 && (method.empty() || message.cseq_method() == method);
    };
    auto response = take(wanted);
    // Skips provisional responses below the expected one. Waiting for 180 passes over a 100, but a
    // 183 fails; waiting for 486 passes over any 1xx, but a 200 fails.
    while (response && response->status() < std::min(status, 200))
        response = take(wanted);
    if (!response || response->status() != status)
        peer_->missed(format("%d in %s", status, call_id.c_str()) +
                          (response ? ", but got " + response->start_line + " to " + response->cseq_method() : ""),
                      at);
    return *response;
}

wire_message peer_call::ack(const changes& with, place at) {
    // Does not wait if expect_response() has already taken the final response. Otherwise
    // provisional ones are used up until learn() stores a final one that has the INVITE's CSeq.
    while (!invite_outcome_)
        if (!take([](const wire_message& message) { return message.status() && message.cseq_method() == "INVITE"; }))
            peer_->missed("a final response to acknowledge in " + call_id, at);
    wire_message request = follow_invite("ACK", with);
    if (invite_outcome_->status() < 300) { // a transaction of its own
        // The ACK of a 2xx goes to the contact the daemon gave, not to the INVITE's URI. The line
        // is written anew, so a URI from the changes has to be applied again.
        request.start_line = "ACK " + (with.uri.empty() ? target : with.uri) + " SIP/2.0";
        request.set({peer_->new_via()});
    }
    return send(request);
}

wire_message peer_call::renegotiate(const sdp_options& offer, place at) {
    reinvite({.sdp = offer});
    wire_message response = expect_response(200, "INVITE", at);
    ack({}, at);
    return response;
}

wire_message peer_call::expect_request(const std::string& method, place at) {
    // Takes the next request of this call whatever its method, so an unexpected one fails the test
    // instead of being passed over.
    const auto request = take([](const wire_message& message) { return message.status() == 0; });
    if (!request || request->method() != method)
        peer_->missed(method + " in " + call_id + (request ? ", but got " + request->start_line : ""), at);
    return *request;
}

wire_message peer_call::respond(int status, const changes& with, place at) {
    if (unanswered_.empty())
        fail("no request of " + call_id + " waits for a response", at);
    const wire_message request = unanswered_.back();
    // A provisional response leaves the request open: after respond(180), answer(200) still finds
    // the same INVITE. With several open, the newest is answered first.
    if (status >= 200)
        unanswered_.pop_back();
    changes own = with;
    // The peer's own default is the first media port, so the call's port is handed over here
    // unless the test chose one.
    own.sdp.port = with.sdp.port.value_or(media_port);
    wire_message response = peer_->respond(request, status, own);
    // Read back from the response, since the changes may have given To another tag.
    if (begins_call(request) && status > 100 && status < 300)
        local = response.header("To");
    return response;
}

wire_message peer_call::answer(int status, const changes& with, place at) {
    wire_message response = respond(status, with, at);
    const auto is_ack = [&](const wire_message& ack) { return ack.method() == "ACK" && ack.cseq() == response.cseq(); };
    // Any final response to an INVITE, a refusal too, must be acknowledged with the same CSeq
    // number; other methods have no ACK.
    if (response.cseq_method() == "INVITE" && !take(is_ack))
        peer_->missed(format("the ACK of %d in %s", status, call_id.c_str()), at);
    return response;
}

wire_message peer_call::accept(const std::string& method, int status, const changes& with, place at) {
    wire_message request = expect_request(method, at);
    answer(status, with, at);
    return request;
}

void peer_call::expect_nothing(place at) {
    if (const auto message = receive())
        peer_->missed("nothing in " + call_id + ", but got " + message->start_line, at);
}

std::optional<wire_message> peer_call::receive() {
    return take([](const wire_message&) { return true; });
}

std::optional<wire_message> peer_call::take(const std::function<bool(const wire_message&)>& wanted) {
    // Messages of other calls stay in the inbox, so several calls can be followed side by side.
    auto message = peer_->receive([&](const wire_message& any) { return any.call_id() == call_id && wanted(any); });
    if (message)
        learn(*message);
    return message;
}

void peer_call::learn(const wire_message& message) {
    const int status = message.status();
    // An ACK gets no response, so it must not wait for one.
    if (status == 0 && message.method() != "ACK")
        unanswered_.push_back(message);
    // Other methods leave the parties and the target as they are. An ACK stops here too, since its
    // CSeq names ACK.
    if (message.cseq_method() != "INVITE")
        return;
    if (begins_call(message)) { // also one that is sent again, with credentials or to another target
        local = message.header("To") + ";tag=" + callee_tag(message);
        remote = message.header("From");
    }
    // The To of a provisional or 2xx response brings the daemon's tag, which later requests must
    // carry; a refusal makes no dialog and changes nothing here.
    if (status > 0 && status < 300)
        remote = message.header("To");
    if (status < 300 && message.has("Contact"))
        target = uri_in(message.header("Contact"));
    // The CSeq keeps out a late response to an earlier INVITE: once number 2 has been sent, a
    // final response to number 1 is not its outcome.
    if (status >= 200 && message.cseq() == invite_.cseq())
        invite_outcome_ = message;
}

} // namespace tipring::test
