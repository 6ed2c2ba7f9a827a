/*
 * Keeps a ledger of open duties, fed with each message in the order in which it passes. A message
 * opens an entry under its transaction, its branch or its dialog, and a later one closes it. Wrong
 * credentials and a 481 to a valid BYE fail at once, while other entries fail only if they are
 * still open when check_at_rest() or check_at_end() looks. Deadlines err on the lenient side, so
 * an answer that comes near the daemon's own time-out creates no duty.
 */
#include "simulation/wire_audit.h"

#include "runtime/text.h"
#include "sip/transaction_timers.h"

#include <algorithm>

namespace tipring::test {
namespace {

constexpr seconds cancel_limit = 32s;

/// A gateway that hangs holds up the daemon's sending and reading.
constexpr seconds slack = 15s;

// A CANCEL has the branch of the INVITE that it cancels, so the maps keyed by branch alone find
// the INVITE from either message.
std::string branch_of(const wire_message& message) { return message.parameter("Via", "branch"); }

/// The dialog: `peer_header` is the one of From and To that names the peer. A peer may use a Call-ID and its tag
/// again after a call that was refused; only the daemon's tag tells the new call from the old.
std::string call_of(const wire_message& message, std::string_view peer_header) {
    const std::string_view own_header = peer_header == "To" ? "From" : "To";
    return message.call_id() + " " + message.parameter(peer_header, "tag") + " " + message.parameter(own_header, "tag");
}

// The ACK for a 2xx has a branch of its own but repeats the INVITE's CSeq number, so the dialog
// and that number link the two.
std::string answer_id(const wire_message& message) { return call_of(message, "To") + format(" %d", message.cseq()); }

/// The parameters of a challenge or of credentials, with quoted values unescaped, and the scheme under "".
std::map<std::string, std::string> digest_fields(std::string_view value) {
    std::map<std::string, std::string> fields{{"", std::string{text_before(value, ' ')}}};
    for (value = text_after(value, ' '); !value.empty(); value = text_after(value, ',')) {
        std::string& field = fields[std::string{chop(text_before(value, '='))}];
        value = text_from(value, value.find('=') + 1);
        value = text_from(value, value.find_first_not_of(' '));
        if (!value.starts_with('"')) {
            field = chop(text_before(value, ','));
            continue;
        }
        // A quoted value may hold commas, as in qop="auth,auth-int", so it is read up to its
        // closing quote and not to the next comma. A backslash gives way to the character after
        // it: "a\"b" becomes a"b.
        std::size_t end = 1;
        for (; end < value.size() && value[end] != '"'; ++end)
            field += value[end] == '\\' && end + 1 < value.size() ? value[++end] : value[end];
        value = text_from(value, end + 1);
    }
    return fields;
}

// Compares whole entries: "auth-int" alone doesn't offer "auth", though a plain text search would
// find it there.
bool offers(const std::string& qop_options, const std::string& qop) {
    std::string_view rest = qop_options;
    while (!rest.empty())
        if (chop(next_field(rest, ',')) == qop)
            return true;
    return false;
}

} // namespace

// The method comes from CSeq because a response has none in its start line. It keeps a CANCEL
// apart from its INVITE, and it stands first because check_at_rest() tells INVITEs by the
// beginning of the id.
std::string transaction_id(const wire_message& message) { return message.cseq_method() + " " + branch_of(message); }

std::string summary(const wire_message& message) {
    std::string text = format("%s (%s, %s)", printable(message.start_line).c_str(), message.header("CSeq").c_str(),
                              message.call_id().c_str());
    for (const char* beginning : {"c=IN IP4 0.0.0.0", "m=", "SIP/2.0"})
        if (contains(message.body, beginning))
            text += std::string{" "} + beginning + message.body_line(beginning);
    if (const std::string type = message.header("Content-Type");
        !message.body.empty() && !contains(type, "sdp") && !contains(type, "sipfrag"))
        text += " " + type + " " + printable(text_before(message.body, '\r').substr(0, 40));
    return text;
}

void wire_audit::to_daemon(const wire_message& message) {
    if (message.status() == 0)
        request_to_daemon(message);
    else
        answer_to_daemon(message);
}

void wire_audit::from_daemon(const wire_message& message) {
    message.status() == 0 ? request_from_daemon(message) : response_from_daemon(message);
}

void wire_audit::answer_to_daemon(const wire_message& response) {
    for (const char* name : {"WWW-Authenticate", "Proxy-Authenticate"})
        for (const std::string& value : response.values(name)) {
            // Not const, as looking up a missing parameter adds it as empty. A challenge without
            // opaque is thus matched by credentials without one.
            auto fields = digest_fields(value);
            if (fields[""] == "Digest" && (fields["algorithm"].empty() || equals_nocase(fields["algorithm"], "MD5") ||
                                           equals_nocase(fields["algorithm"], "MD5-sess")))
                challenges_.insert({fields["realm"], fields["nonce"], fields["opaque"], fields["qop"]});
        }
    if (response.cseq_method() == "INVITE")
        answer_invite_to_daemon(response);
}

void wire_audit::request_to_daemon(const wire_message& request) {
    const std::string method = request.method(), id = transaction_id(request), call = call_of(request, "From");
    // Only the first copy of a request opens a duty. A repeat that comes after the final response
    // would otherwise wait for another. An ACK gets no response at all.
    if (method != "ACK" && known_.insert(id).second)
        unanswered_[id] = summary(request);
    // Must come before the call is marked as ended below, or no BYE would ever be noted. A
    // repeated BYE finds the call ended and adds nothing.
    if (method == "BYE" && !ended_calls_.contains(call) && answered_calls_.contains(call))
        byes_[id] = call;
    if (method == "BYE")
        ended_calls_.insert(call);
}

void wire_audit::answer_invite_to_daemon(const wire_message& response) {
    const auto waiting_for = inviting_.find(branch_of(response));
    const bool in_time = waiting_for != inviting_.end() && monotonic_now() <= waiting_for->second;
    // Status 100 only says that the request has arrived, so it doesn't count as ringing. The first
    // ringing response is kept for the report.
    if (response.status() > 100 && response.status() < 200 && in_time && calling_.contains(branch_of(response)))
        ringing_.try_emplace(branch_of(response), summary(response));
    if (response.status() < 200)
        return;
    ringing_.erase(branch_of(response));
    // Taking the entry out lets only the first final response count, so a repeated 2xx can't ask
    // for an ACK that was already seen. A 2xx after the deadline asks for none, as the daemon may
    // have given up by then.
    const auto waiting = inviting_.extract(branch_of(response));
    if (!waiting || monotonic_now() > waiting.mapped() || response.status() >= 300)
        return;
    unacknowledged_[answer_id(response)] = summary(response);
    answered_calls_.insert(call_of(response, "To"));
}

void wire_audit::check_credentials(const wire_message& request) const {
    for (const char* name : {"Authorization", "Proxy-Authorization"})
        for (const std::string& value : request.values(name)) {
            auto fields = digest_fields(value);
            // The reference stays valid while later lookups add fields, because std::map doesn't
            // move its elements.
            const std::string& qop = fields["qop"];
            const auto answered = [&](const challenge& asked) {
                // Credentials without qop pass even if the challenge offered some. With qop it
                // must be one of those offered, and cnonce and nc must be there too.
                return asked.realm == fields["realm"] && asked.nonce == fields["nonce"] &&
                       asked.opaque == fields["opaque"] && (qop.empty() || offers(asked.qop_options, qop));
            };
            if (fields[""] != "Digest" || std::ranges::none_of(challenges_, answered) ||
                (!qop.empty() && (fields["cnonce"].empty() || fields["nc"].empty())))
                fail(format("%s: %s answers no challenge of ours", summary(request).c_str(), value.c_str()), {});
        }
}

void wire_audit::request_from_daemon(const wire_message& request) {
    const std::string method = request.method();
    check_credentials(request);
    if (method == "ACK")
        unacknowledged_.erase(answer_id(request));
    // Only the first sending sets the deadline; repeats don't put it off.
    if (method == "INVITE" && known_.insert(transaction_id(request)).second)
        inviting_[branch_of(request)] = request.arrival + invite_ts_exp - slack;
    // An INVITE with a To tag belongs to a dialog that exists already, so it begins no call.
    if (method == "INVITE" && request.parameter("To", "tag").empty())
        calling_.insert(branch_of(request));
    if (method == "CANCEL" && known_.insert(transaction_id(request)).second && calling_.erase(branch_of(request)))
        ringing_.erase(branch_of(request));
    // A CANCEL can only bring the deadline forward, to 32 - 15 = 17 s after it. If 5 s were left,
    // it stays at 5 s.
    if (const auto cancelled = method == "CANCEL" ? inviting_.find(branch_of(request)) : inviting_.end();
        cancelled != inviting_.end())
        cancelled->second = std::min(cancelled->second, request.arrival + cancel_limit - slack);
    if (method != "BYE")
        return;
    const std::string call = call_of(request, "To");
    ended_calls_.insert(call);
    // Once the daemon has ended the call itself, a 481 to the peer's BYE is a proper answer.
    std::erase_if(byes_, [&](const auto& bye) { return bye.second == call; }); // they crossed
}

void wire_audit::response_from_daemon(const wire_message& response) {
    if (response.status() < 200)
        return;
    // Any final response settles the request, whatever its status; provisional ones have returned
    // above.
    unanswered_.erase(transaction_id(response));
    if (response.status() < 300 && response.cseq_method() == "INVITE")
        answered_calls_.insert(call_of(response, "From"));
    // A BYE that names no tag of the daemon's ends the call of its Call-ID and From tag, however that was answered.
    if (const std::string ended = call_of(response, "From");
        response.status() < 300 && response.cseq_method() == "BYE" && ended.ends_with(' '))
        for (const std::string& call : answered_calls_)
            if (call.starts_with(ended))
                ended_calls_.insert(call);
    // byes_ holds only BYEs for answered calls that neither side had ended, so a 481 shows that
    // the daemon dropped the call silently.
    if (byes_.erase(transaction_id(response)) && response.status() == 481)
        fail("an answered call was given up without a BYE: " + summary(response), {});
}

void wire_audit::check_at_rest() const {
    for (const auto& [id, response] : unacknowledged_)
        fail("no ACK for " + response, {});
    for (const auto& [id, request] : unanswered_)
        if (!id.starts_with("INVITE"))
            fail("no final response to " + request, {});
}

// INVITEs have no exemption here. An entry in ringing_ means that the daemon neither cancelled the
// call nor got a final response to it.
void wire_audit::check_at_end() const {
    for (const auto& [branch, response] : ringing_)
        fail("the far end rings for nobody after " + response, {});
    for (const auto& [id, request] : unanswered_)
        fail("no final response to " + request, {});
}

} // namespace tipring::test
