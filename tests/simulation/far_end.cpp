/*
 * Plays the remote side of SIP by dice. listen() takes in the daemon's messages and files what
 * waits for an answer in short lists; an action picks an entry by chance and sends something about
 * it. SIP messages leave through post(), which may lose them, or directly through transmit(),
 * which also tells the audit and keeps the list of dialogs. An action that works on a list needs
 * an entry in it, so the matching count in the header must be above zero.
 */
#include "simulation/far_end.h"

#include "simulation/story.h"

#include <algorithm>

namespace tipring::test {
namespace {

/// The far end forgets the oldest of what it is too slow for.
template <class T>
void keep(std::list<T>& list, T item, std::size_t limit) {
    // With a limit of 6, the seventh entry pushes out the first. The item goes in at the back, so
    // back() is the one just kept; call() relies on that when it posts it.
    list.push_back(std::move(item));
    if (list.size() > limit)
        list.pop_front();
}

template <class T>
T take(std::list<T>& list, typename std::list<T>::iterator position) {
    T item = std::move(*position);
    list.erase(position);
    return item;
}

/// The network may lose its first sending, so that it is heard only when sent again, maybe after the call was given up.
bool is_first_invite(const wire_message& message) {
    return message.method() == "INVITE" && message.parameter("To", "tag").empty();
}

std::string branch_of(const wire_message& message) { return message.parameter("Via", "branch"); }

std::string tag_in(const std::string& address) {
    return wire_message{.headers = {"To: " + address}}.parameter("To", "tag");
}

/// The frame of a CANCEL or an ACK, from the INVITE or from a response to it.
wire_message follower(const std::string& method, const std::string& uri, const wire_message& model) {
    // The number stays and the method changes: an INVITE with CSeq 101 is followed by "CSeq: 101
    // ACK". With the Via copied too, the daemon can match the request to the INVITE.
    wire_message request{method + " " + uri + " SIP/2.0", {format("CSeq: %d %s", model.cseq(), method.c_str())}};
    for (const std::string name : {"Via", "From", "To", "Call-ID"})
        request.headers.push_back(name + ": " + model.header(name));
    return request;
}

} // namespace

// The network

void far_end::post(const wire_message& message) {
    // Kept before the roll, so that repeat() can still deliver a lost message, which then looks
    // delayed. Until it is transmitted, neither the audit nor the dialogs know of it.
    keep(history_, message, 40);
    if (roll_.percent(loss_percent))
        tell("    lost " + summary(message));
    else
        transmit(message);
}

void far_end::repeat() {
    // Mostly a late one, else any of the up to 40 with equal chance. It goes past post(), so a
    // repeated message is neither lost nor kept a second time.
    transmit(roll_.percent(60) ? *roll_.recent(history_) : *std::next(history_.begin(), roll_.below(history_.size())));
}

void far_end::transmit(const wire_message& message) {
    tell("    --> " + summary(message));
    audit.to_daemon(message);
    // Status 0 marks a request. The peer stands in From when it asks, and in To when it responds.
    follow_dialog(message, message.status() == 0);
    peer_.send(message);
}

// What the daemon sends

void far_end::listen() {
    while (const auto message = peer_.receive()) {
        if (message->raw.starts_with(std::string_view{"\0\1", 2})) {
            answer_stun(message->raw);
            continue;
        }
        // A 180 and a 200 to one request differ by status, and responses with different To tags
        // count apart, but a copy of any of them gives the same id again.
        const std::string id = format("%d ", message->status()) + transaction_id(*message) + message->header("To");
        // The order matters: the id enters lost_invites_ after the roll, and insert() refuses it a
        // second time, so no INVITE is lost twice. With a loss_percent of 10, a first INVITE is
        // lost in 20 of 100 cases. It is not put in heard_, so its next sending counts as new.
        if (is_first_invite(*message) && !heard_.contains(id) && roll_.percent(2 * loss_percent) &&
            lost_invites_.insert(id).second) {
            tell("    lost " + summary(*message));
            continue;
        }
        tell("    <-- " + summary(*message));
        audit.from_daemon(*message);
        // The audit has seen the copy, but the lists must not, or one request would be answered as
        // two.
        if (!heard_.insert(id).second) {
            if (message->method() == "INVITE")
                answer_again(*message);
            continue;
        }
        follow_dialog(*message, message->status() != 0);
        message->status() == 0 ? hear_request(*message) : hear_response(*message);
    }
}

void far_end::answer_stun(const std::string& request) {
    using namespace std::string_literals;
    // Bytes 4 to 19 go back unchanged, since a STUN answer is matched by the transaction id in
    // them. The s suffix keeps the zero bytes, at which a plain literal would end.
    peer_.send_raw("\1\1\0\x0c"s + request.substr(4, 16) + "\0\1\0\x08\0\1\x13\xc4\x7f\0\0\1"s); // 127.0.0.1:5060
}

void far_end::hear_request(const wire_message& request) {
    const std::string method = request.method();
    const auto same_branch = [&](const wire_message& invite) { return branch_of(invite) == branch_of(request); };
    // With no such INVITE waiting there is nothing to cancel, so 481 goes out at once and the
    // CANCEL is not kept. Otherwise it waits in requests_, and the INVITE still needs a final
    // response of its own.
    if (method == "CANCEL" && std::ranges::none_of(invites_, same_branch))
        return post(peer_.build_response(request, 481));
    if (method != "ACK")
        keep(method == "INVITE" ? invites_ : requests_, request, 6);
    // The daemon's To is the peer's own side. This entry is separate from the one in dialogs_ and
    // has its own count, so its first NOTIFY gets CSeq 101.
    if (method == "REFER")
        keep(referred_, {request.call_id(), request.header("To"), request.header("From")}, 3);
}

void far_end::hear_response(const wire_message& response) {
    if (response.cseq_method() != "INVITE" || response.status() < 200)
        return;
    const std::string id = transaction_id(response);
    const auto invite = std::ranges::find(own_invites_, id, transaction_id);
    // take() ends the wait for a final response. An INVITE no longer listed, as after an earlier
    // final response, counts as having had an offer, so its ACK gets no body.
    const bool had_offer = invite == own_invites_.end() || !take(own_invites_, invite).body.empty();
    wire_message ack = follower("ACK", "sip:201@" + peer_.daemon, response);
    // The ACK of a 2xx is a transaction of its own in SIP and needs another branch; that of a
    // failure keeps the INVITE's Via.
    if (response.status() < 300)
        ack.set({"Via: " + response.header("Via") + "a"});
    // An INVITE without a body leaves the offer to the daemon's 2xx, so the answer has to travel
    // in the ACK.
    if (response.status() < 300 && !had_offer) {
        const changes answer = description();
        ack.body = answer.body.value_or(make_sdp(answer.sdp, peer_.host, 4000));
        ack.set({"Content-Type: application/sdp"});
    }
    // Not sent here: acknowledge() does that at some later step, so the daemon may have to wait
    // for it.
    keep(acks_, ack, 6);
}

void far_end::follow_dialog(const wire_message& message, bool peer_asked) {
    const int status = message.status();
    const bool is_bye = message.method() == "BYE";
    // What gets past here is a BYE, or a response above 100 to an INVITE. Other requests have
    // status 0 and stop here.
    if (!is_bye && (status <= 100 || message.cseq_method() != "INVITE"))
        return;
    const dialog named{message.call_id(), message.header(peer_asked ? "From" : "To"),
                       message.header(peer_asked ? "To" : "From")};
    auto known = std::ranges::find(dialogs_, named);
    // Even a BYE for an unknown dialog is entered, and then moved to past_dialogs_ below.
    if (known == dialogs_.end())
        known = dialogs_.insert(known, named);
    // Once set, it stays: after a 200, a 488 to a later INVITE leaves the call up, while a 180 and
    // then a 486 end it.
    known->answered |= status / 100 == 2;
    if (is_bye || (status >= 300 && !known->answered))
        keep(past_dialogs_, take(dialogs_, known), 4);
}

// Responses

/// Mostly a plain offer or answer, else one that holds, switches to fax, is useless or is missing.
changes far_end::description() {
    // Rolls 0 to 6 give something special; the other 17 of 24, about 71 in 100, give the plain
    // default.
    switch (roll_.below(24)) {
    case 0:
        return {.body = ""};
    case 1:
        return {.body = roll_.one_of({"", "v=0\r\nnonsense\r\n"})};
    case 2:
        return {.sdp = {.formats = {roll_.one_of({8, 18, 9, 101})}}};
    case 3:
        return {.sdp = {.t38 = true}};
    case 4:
        return {.sdp = {.port = roll_.one_of({0, 5000}), .formats = {8, 97}, .attributes = {"a=sendonly"}}};
    case 5:
    case 6:
        return {.sdp = {.address = "0.0.0.0"}};
    default:
        return {};
    }
}

/// What goes with a status, or sometimes not.
changes far_end::trimmings(int status) {
    // Comes before the cases below, so that a 401 may lack its challenge and a 423 its
    // Min-Expires.
    if (roll_.percent(5))
        return {.headers = {"Contact:"}};
    if (status == 401 || status == 407) {
        changes asked = challenge(status, challenge_parameters());
        if (roll_.percent(15)) // one that cannot be answered, before or after
            asked.headers.insert(roll_.percent(50) ? asked.headers.begin() : asked.headers.end(),
                                 (status == 401 ? "WWW-Authenticate: " : "Proxy-Authenticate: ") +
                                     roll_.one_of<std::string>({R"(Basic realm="example.test")",
                                                                R"(Digest realm="b", nonce="x", algorithm=SHA-256)"}));
        return asked;
    }
    if (status / 100 == 3)
        return {.headers = {"Contact: <sip:600@" + peer_.address + ">" +
                            roll_.one_of<std::string>({"", ";q=0.5, <sip:601@" + peer_.address + ">;q=0.9"})}};
    if (status == 423)
        return {.headers = {roll_.one_of<std::string>({"Min-Expires: 90", "Min-Expires: 90", "Min-Expires: 3600",
                                                       "Min-Expires: 0", "Min-Expires: soon",
                                                       "Min-Expires: 99999999999", "Expires: 120"})}};
    changes usual{.headers = {roll_.one_of<std::string>(
                      {"Expires: 90", "Expires: 90", "Expires: 90", "Expires: 0", "Expires: 3600", "Expires:"})}};
    if (status == 200 && roll_.percent(30))
        usual.headers.push_back(roll_.one_of<std::string>({"Date: Sat, 13 Nov 2010 23:29:00 GMT", "Date: later"}));
    return usual;
}

/// A nonce from a few, with any of the parameters that change how it is answered.
std::string far_end::challenge_parameters() {
    // Three nonces, n0 to n2, so that one soon comes again. The four parts below roll apart: 0.7 *
    // 0.7 * 0.7 * 0.8, about 27 in 100, have realm and nonce alone.
    std::string parameters = format(R"(realm="example.test", nonce="n%d")", roll_.below(3));
    if (roll_.percent(30))
        parameters += roll_.one_of({R"(, qop="auth")", R"(, qop="auth,auth-int")", R"(, qop="auth-int")",
                                    R"(, qop="auth-int,auth")", R"(, qop="token")"});
    if (roll_.percent(30))
        parameters += roll_.one_of({R"(, opaque="o1")", R"(, opaque="q\"o")", R"(, opaque="")"});
    if (roll_.percent(30))
        parameters += roll_.one_of({", algorithm=MD5", ", algorithm=MD5-sess", R"(, algorithm="md5")"});
    if (roll_.percent(20))
        parameters += roll_.one_of({", stale=TRUE", ", stale=false"});
    return parameters;
}

/// Who the far end says that it is, how the phone is to ring, and how it takes keys; each now and then.
texts far_end::identity() {
    const std::string at = "@" + peer_.host + ">";
    texts headers;
    if (roll_.percent(20))
        headers.push_back(
            "P-Asserted-Identity: " +
            roll_.one_of<std::string>({"\"Carol\" <sip:333" + at, "<sip:333" + at, "<tel:+15553333>",
                                       "\"Unended <sip:333", std::string(120, 'x') + " \"Long\" <sip:333" + at}));
    if (roll_.percent(20))
        headers.push_back(
            "Remote-Party-ID: " +
            roll_.one_of<std::string>({"\"Dave\" <sip:444" + at + ";party=calling;screen=yes", "<sip:444" + at,
                                       "\"" + std::string(130, 'd') + "\" <sip:444" + at}));
    if (roll_.percent(15))
        headers.push_back("Alert-Info: " +
                          roll_.one_of<std::string>({"<3>", "<http://" + peer_.host + "/ring.wav>", "<0>",
                                                     "<99999999999>", "<-2>", "<bellcore-dr4>"}));
    if (roll_.percent(25))
        headers.push_back("Accept: " + roll_.one_of<std::string>({"application/sdp, application/dtmf-relay",
                                                                  "application/sdp, Application/DTMF-Relay",
                                                                  "application/sdp, text/plain", "application/sdp"}));
    return headers;
}

void far_end::answer_invite() {
    const auto invite = roll_.recent(invites_);
    // A 200 comes in 75 of 100 times 3 of 7 cases, about 32 in 100.
    const int status =
        roll_.percent(25)
            ? roll_.one_of({301, 302, 305, 380, 401, 407, 407, 408, 481, 486, 487, 488, 488, 491, 503, 603})
            : roll_.one_of({100, 180, 180, 183, 200, 200, 200});
    changes with = status < 300 && roll_.percent(95) ? description() : trimmings(status);
    if (status > 100 && status < 300)
        std::ranges::move(identity(), std::back_inserter(with.headers));
    if (contains(invite->body, "m=image") && roll_.percent(70))
        with.sdp.t38 = true;
    if (status == 200 && !with.sdp.port && roll_.percent(25)) // not what an earlier 183 described
        with.sdp = {.port = 4010, .formats = {8, 0, 101}};
    wire_message response = peer_.build_response(*invite, status, with);
    // Looks like a second callee behind a forking proxy: since To differs, follow_dialog() keeps
    // it as a dialog apart.
    if (invite->parameter("To", "tag").empty() && status > 100 && roll_.percent(15))
        response.set({"To: " + response.header("To") + roll_.one_of({"fork", "fork2"})});
    if (status >= 200 && roll_.percent(95)) // else another final response may follow
        invites_.erase(invite);
    // At most one response per transaction stays, and none after a final one, so that
    // answer_again() does not send a 180 after a 200.
    std::erase_if(progress_,
                  [&](const wire_message& each) { return transaction_id(each) == transaction_id(response); });
    if (status < 200)
        keep(progress_, response, 6);
    post(response);
}

/// An INVITE sent again is told again how it is getting on, in case that was lost.
void far_end::answer_again(const wire_message& invite) {
    const auto latest = std::ranges::find(progress_, transaction_id(invite), transaction_id);
    if (latest != progress_.end())
        post(*latest);
}

void far_end::answer_request() {
    const auto request = roll_.recent(requests_);
    const int success = request->method() == "REFER" ? 202 : 200;
    const int status =
        roll_.percent(75) ? success : roll_.one_of({100, 302, 401, 401, 407, 403, 404, 409, 423, 423, 481, 503, 603});
    post(peer_.build_response(*request, status, trimmings(status)));
    if (status >= 200)
        requests_.erase(request);
}

// The ACK leaves the list even if post() loses it. A copy of the response makes no new one, as
// listen() stops at it, so a lost ACK can still come through repeat() alone.
void far_end::acknowledge() { post(take(acks_, roll_.recent(acks_))); }

// Requests

std::string far_end::some_number() { return roll_.one_of({"201", "201", "201", "201", "201", "202", "202", "911"}); }

void far_end::call() {
    changes with = description();
    const std::string number = some_number();
    if (roll_.percent(5))
        with.uri = format("sip:%s@%s;port=%d", number.c_str(), peer_.daemon.c_str(), roll_.below(4));
    if (roll_.percent(10))
        with.headers = {"Record-Route: <sip:" + peer_.address + roll_.one_of({";lr>", ">"})};
    // Appended after the assignment above, which would wipe these headers.
    std::ranges::move(identity(), std::back_inserter(with.headers));
    keep(own_invites_, peer_.build("INVITE", number, with), 8);
    post(own_invites_.back());
}

void far_end::call_replacing() {
    const dialog& old = some_dialog();
    changes with = description();
    // The tags are named as the daemon sees them: its own, which is the remote one here, is the
    // to-tag.
    with.headers = {"Replaces: " + old.call_id + ";to-tag=" + tag_in(old.remote) + ";from-tag=" + tag_in(old.local) +
                    roll_.one_of({"", "", ";early-only"})};
    keep(own_invites_, peer_.build("INVITE", some_number(), with), 8);
    post(own_invites_.back());
}

void far_end::cancel() {
    // The INVITE stays listed, as its final response is still to come, so it may be cancelled more
    // than once.
    const wire_message& invite = *roll_.recent(own_invites_);
    post(follower("CANCEL", invite.uri(), invite));
}

/// Now and then one that is over.
far_end::dialog& far_end::some_dialog() {
    return *roll_.recent(!past_dialogs_.empty() && roll_.percent(5) ? past_dialogs_ : dialogs_);
}

wire_message far_end::build(dialog& within, const std::string& method, changes with) {
    // The count is raised in the dialog itself: its first request gets CSeq 101, the next 102. A
    // caller that passes a copy leaves the listed dialog's count behind.
    with.headers.insert(with.headers.end(),
                        {"From: " + within.local, "To: " + within.remote, "Call-ID: " + within.call_id,
                         format("CSeq: %d %s", ++within.cseq, method.c_str())});
    return peer_.build(method, "201", with);
}

void far_end::reinvite() {
    changes with = roll_.percent(25) ? changes{.sdp = {.address = "0.0.0.0"}} : description();
    with.headers = identity();
    keep(own_invites_, build(some_dialog(), "INVITE", with), 8);
    post(own_invites_.back());
}

void far_end::refer() {
    // In the last one, %3B and %3D are the escaped ; and =, so the new call is to replace another.
    const std::string target = roll_.one_of({"<sip:700@127.0.0.2>", "<sip:700@127.0.0.2>", "700", "", "<tel:+1>",
                                             "<sip:700@127.0.0.2?Replaces=x%3Bto-tag%3D1%3Bfrom-tag%3D2>"});
    post(build(some_dialog(), "REFER", {.headers = {"Refer-To: " + target}}));
}

void far_end::report_transfer() {
    const auto referred = roll_.recent(referred_);
    const int status = roll_.one_of({100, 180, 200, 200, 302, 486, 503});
    post(build(*referred, "NOTIFY",
               {.headers = {"Event: refer", "Content-Type: message/sipfrag"},
                .body = format("SIP/2.0 %d Status\r\n", status)}));
    // After 100 or 180 a further report may follow; now and then one follows a final report too.
    if (status >= 200 && roll_.percent(85))
        referred_.erase(referred);
}

// transmit() moves the dialog to past_dialogs_ by way of follow_dialog(), so a BYE that post()
// loses leaves the call listed.
void far_end::hang_up() { post(build(some_dialog(), "BYE")); }

void far_end::ask_in_call() {
    const std::string method = roll_.one_of({"INFO", "INFO", "INFO", "INFO", "NOTIFY", "CANCEL", "OPTIONS", "UPDATE"});
    changes with = method != "NOTIFY" ? info()
                                      : changes{.headers = {"Content-Type: message/sipfrag"},
                                                .body = roll_.one_of({"SIP/2.0 200 OK\r\n", "SIP/2.0 486 Busy\r\n"})};
    with.headers.emplace_back("Event: refer");
    post(build(some_dialog(), method, with));
}

/// A key pressed at the far end, in one of the forms that peers send, or a note from its switch on a call that waits.
changes far_end::info() {
    using namespace std::string_literals;
    const auto as = [](const std::string& type, const std::string& body) {
        return changes{.headers = {"Content-Type: " + type}, .body = body};
    };
    switch (roll_.below(6)) {
    case 0:
        return as(
            "application/dtmf-relay",
            roll_.one_of<std::string>({"Signal=5\r\nDuration=160\r\n", "signal= #\r\n", "Signal=\r\nDuration=100\r\n",
                                       "Duration=100\r\nSignal=1", "\r\n\r\nSignal=*\r\n"}));
    case 1:
        return as("application/dtmf", roll_.one_of<std::string>({"5", "Signal=9\r\n", ""}));
    case 2: // event, end and volume, duration
        // The s suffix keeps the zero bytes, at which the body would otherwise be cut.
        return as("audio/telephone-event", roll_.one_of({"\x05\x8a\x03\x20"s, "\x0b\x0a\x00\xa0"s, "\x10\x0a\x00\xa0"s,
                                                         "\xff\0\0\0"s, "\x01"s}));
    case 3:
        return as("text/plain", roll_.one_of<std::string>(
                                    {"calling-number: 555\r\n", "Calling-Number:\r\n", "calling-number:\x01 666\r\n"}));
    case 4:
        return as("text/plain", roll_.one_of<std::string>({"stop CallWaitingTone\r\n", "\r\nSTOP CALLWAITINGTONE",
                                                           "Signal=\r\nstop CallWaitingTone\r\n"}));
    default:
        return as("application/dtmf-relay", "");
    }
}

void far_end::ask_outside_call() {
    const std::string method = roll_.one_of({"OPTIONS", "MESSAGE", "NOTIFY", "NOTIFY", "NOTIFY", "SUBSCRIBE",
                                             "REGISTER", "BYE", "REFER", "PUBLISH", "PRACK", "FETCH"});
    post(peer_.build(method, roll_.one_of({some_number(), some_number(), std::string{"555"}}), summary_of_messages()));
}

/// Mostly a summary of the messages waiting, for any number; else an event that no one subscribed to.
changes far_end::summary_of_messages() {
    return {.headers = {roll_.one_of<std::string>({"Event: message-summary", "Event: message-summary",
                                                   "Event: Message-Summary", "Event: presence", "Event:"}),
                        "Content-Type: application/simple-message-summary"},
            .body = roll_.one_of<std::string>(
                {"Messages-Waiting: yes\r\n", "Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2)\r\n",
                 "Messages-Waiting: no\r\nVoice-Message: 0/0\r\n", "Voicemail: 3/1\r\n",
                 "Messages-Waiting\r\nVoice-Message: 7\r\n", "Messages-Waiting: yes", "Voice-Message: -4/0\r\n", ""})};
}

void far_end::leave() {
    listen();
    while (!dialogs_.empty()) {
        // Taken out before the BYE, for which follow_dialog() enters the dialog again and moves it
        // to past_dialogs_. So the list shrinks by one each round, unless listen() hears of new
        // calls.
        dialog last = take(dialogs_, dialogs_.begin());
        // One without a 2xx is just forgotten. The BYE goes by transmit(), since post() might lose
        // it and leave the daemon's call up.
        if (last.answered)
            transmit(build(last, "BYE"));
        listen();
    }
}

} // namespace tipring::test
