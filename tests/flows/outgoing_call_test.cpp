// Calls that the line places: the requests on the wire, and every way in which the INVITE can end.
#include "flows/flow.h"
#include "model/app.h"

namespace tipring::test {
namespace {

// The line has to match in full, the order of the methods included.
const std::string allow = "Allow: INVITE, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REFER, REGISTER, MESSAGE, INFO, SUBSCRIBE";

class OutgoingCall : public Flow {
protected:
    // Expects the complete end of a failed call: the text, a call record without answer time or
    // duration, no media, and silence towards the peer. The ACK or BYE that belongs to the failure
    // must have been taken before, or the check for silence trips over it. The handset hangs up
    // last, which leaves the line ready for another call.
    void expect_failure(const std::string& text = "LINE BUSY", place at = {}) {
        handset.expect_some({"display " + text, "CDR O {} 0 0"}, at);
        expect_state(LS_REMOTE_BUSY, 1, at);
        gateway.expect_media({}, at);
        peer.expect_nothing(at);
        handset.send("hu", at);
        drain();
    }

    /// The INVITE of a call that is then refused.
    wire_message invite_for(const std::string& number) {
        auto call = dial(number);
        // answer() also takes the ACK, whereas respond() only sends and leaves the ACK to the
        // test.
        call.answer(486);
        handset.send("hu");
        return call.first;
    }
};

// Follows one call through its three requests. The ACK keeps the INVITE's number, 2, while the BYE
// is a request of its own and gets 3. Only the Via lines of INVITE and ACK ask for rport.
TEST_F(OutgoingCall, InviteAckAndByeOnTheWire) {
    start();
    auto call = dial("555");
    const std::string from = "From: " + call.first.header("From");
    call.first
        .expect_head({"INVITE sip:555@127.0.0.2:5060;transport=udp SIP/2.0",
                      "Via: SIP/2.0/UDP 127.0.0.1:5060;rport;branch=z9hG4bK{}",
                      "From: \"Bob\" <sip:201@127.0.0.2:5060;user=phone>;tag={}", "To: <sip:555@127.0.0.2>",
                      "Call-ID: {}@127.0.0.1", "CSeq: 2 INVITE", "Contact: <sip:201@127.0.0.1:5060>",
                      "Max-Forwards: 30", "User-Agent: KVR SIP", allow, "Content-Type: application/sdp",
                      format("Content-Length: %5zu", call.first.body.size())})
        .expect_body({"v=0", "o=KVR 1700000001 1700000001 IN IP4 127.0.0.1", "s=KVR Session", "c=IN IP4 127.0.0.1",
                      "t=0 0", "m=audio 16384 RTP/AVP 0 8 18 4 3", "a=rtpmap:0 PCMU/8000", "a=rtpmap:8 PCMA/8000",
                      "a=rtpmap:18 G729/8000", "a=rtpmap:4 G723/8000", "a=rtpmap:3 GSM/8000"});
    gateway.expect({"session 1: channel 1 opened on 127.0.0.1:16384"});

    const auto ok = call.respond(200, {.headers = {"Contact: <sip:far@127.0.0.9:5070>",
                                                   "Record-Route: <sip:127.0.0.8;lr>, <sip:127.0.0.2;lr>"}});
    // The expected head of a request within the dialog. ACK and BYE differ in the method, the
    // rport and the number alone.
    const auto in_dialog = [&](const std::string& method, const std::string& rport, int cseq) -> texts {
        return {method + " sip:far@127.0.0.9:5070 SIP/2.0",
                "Via: SIP/2.0/UDP 127.0.0.1:5060" + rport + ";branch=z9hG4bK{}",
                "Route: <sip:127.0.0.2;lr>",
                "Route: <sip:127.0.0.8;lr>",
                from,
                "To: " + ok.header("To"),
                "Call-ID: " + call.call_id,
                format("CSeq: %d %s", cseq, method.c_str()),
                "Contact: <sip:201@127.0.0.1:5060>",
                "Max-Forwards: 30",
                "User-Agent: KVR SIP",
                "Content-Length: 0"};
    };
    call.expect_request("ACK").expect_head(in_dialog("ACK", ";rport", 2));
    gateway.expect({"session 1: channel 1 ulaw/0 to 127.0.0.2:4000", "session 1: channel 1 on",
                    "session 1: channel 1 telephone-event/101"});

    handset.send("hu");
    call.accept("BYE").expect_head(in_dialog("BYE", "", 3));
    gateway.expect({"session 1: ended"});
}

TEST_F(OutgoingCall, NumberIsCutAtItsLastPoundSign) {
    start();
    // The last # and all behind it are dropped, and the others are escaped: 12#34#5 becomes 12#34
    // and is sent as 12%2334. A lone # would leave nothing to call, so it is kept.
    const std::pair<const char*, const char*> cases[] = {{"555#", "555"}, {"12#34#5", "12%2334"}, {"#", "%23"}};
    for (const auto& [typed, called] : cases)
        EXPECT_EQ(invite_for(typed).uri(), format("sip:%s@127.0.0.2:5060;transport=udp", called)) << typed;
}

// A server finds the INVITE to cancel by its Via branch, so the CANCEL has to copy that line, the
// number 2, and the To that still has no tag.
TEST_F(OutgoingCall, CancelFollowsItsInvite) {
    start({.options = "--obdproxy 127.0.0.2"});
    auto call = dial();
    call.respond(180);
    handset.send("hu");
    const auto same = [&](const std::string& name) { return name + ": " + call.first.header(name); };
    call.accept("CANCEL").expect_head(
        {"CANCEL " + call.first.uri() + " SIP/2.0", same("Via"), "Route: <sip:127.0.0.2;lr>", same("From"), same("To"),
         same("Call-ID"), "CSeq: 2 CANCEL", "Max-Forwards: 30", "User-Agent: KVR SIP", "Content-Length: 0"});
    gateway.expect_media({});

    // The second call starts while the cancelled INVITE still awaits its final answer. The late
    // 487 must be acknowledged for the old call without moving the new one.
    auto next = dial("777");
    drain();
    call.answer(487); // it is not the new call's
    expect_nothing();
    expect_state(LS_DIALING);
}

TEST_F(OutgoingCall, CancelWaitsUntilTheInviteIsHeardOf) {
    start();
    auto call = dial();
    handset.send("hu");
    drain();
    // Shorter than the 500 ms after which the INVITE itself would be repeated.
    advance(400ms);
    peer.expect_nothing(); // the INVITE may be lost, and a CANCEL that came first would leave it ringing alone
    // Any provisional response proves that the INVITE has arrived, and the CANCEL that was held
    // back leaves at once.
    call.respond(100);
    call.accept("CANCEL");
    call.respond(180);
    call.answer(487);
    expect_nothing();

    // When a final answer comes first, nothing is left to cancel, and the waiting CANCEL must be
    // dropped for good.
    auto refused = dial();
    handset.send("hu");
    drain();
    refused.answer(486);
    advance(32s);
    expect_nothing();
}

// Before the answer, a flash ends the attempt as hanging up would, call record included, but the
// line goes on to a dial tone instead of to idle.
TEST_F(OutgoingCall, FlashGivesUpForFreshDialTone) {
    start();
    auto call = dial();
    call.respond(180);
    drain();
    handset.send("hf");
    call.accept("CANCEL");
    handset.expect({"idle", "SCRI", "LED:OFF", "CDR O 555 \"\" 0 0", "dial", "dl"});
    expect_state(LS_DIAL);
}

// A leading underscore hides the caller and is not dialled. PNUM replaces the number in From and
// Contact, while RPID leaves both alone and adds a header. Each is used up by one call, which the
// call after it shows.
TEST_F(OutgoingCall, CallerIdentityIsHiddenOrGivenForOneCall) {
    start();
    invite_for("_555").expect_lines(
        {"INVITE sip:555@127.0.0.2:5060;transport=udp SIP/2.0", "From: Anonymous <sip:anonymous@127.0.0.2>;tag={}"});
    handset.send("PNUM 4711\n");
    invite_for("555").expect_lines(
        {"From: \"Bob\" <sip:4711@127.0.0.2:5060;user=phone>;tag={}", "Contact: <sip:4711@127.0.0.1:5060>"});
    const texts own = {"From: \"Bob\" <sip:201@127.0.0.2:5060;user=phone>;tag={}", "Contact: <sip:201@127.0.0.1:5060>"};
    handset.send("RPID 1234\n");
    invite_for("555").expect_lines(own).expect_lines(
        {"Remote-Party-ID: \"1234\" <sip:1234@127.0.0.2>;party=calling;screen=no;privacy=off"});
    EXPECT_FALSE(invite_for("555").expect_lines(own).has("Remote-Party-ID"));
}

// A peer may rely on the re-INVITE's own form: no blank before the URI, whose user is our number.
TEST_F(OutgoingCall, ReinviteGivesTheCallerIdentityButNotWhenAnsweringAChallenge) {
    start({.options = "--domain home.test"});
    // Given before the call is placed, the identity has to last until the flash sends the
    // re-INVITE with number 3. The challenge then leads to number 4, which no longer carries it.
    handset.send("RPID 1234\n");
    auto call = outgoing_call();
    handset.send("hf");
    const std::string party = "Remote-Party-ID: \"1234\"<sip:201@home.test>;party=calling;screen=no;privacy=off";
    const auto reinvite = call.expect_request("INVITE");
    reinvite.expect_head({"INVITE {} SIP/2.0", "Via: {}", "From: {}", "To: {}", "Call-ID: {}", "CSeq: 3 INVITE",
                          "Contact: {}", "Max-Forwards: 30", "User-Agent: KVR SIP", party, "Content-Type: {}",
                          "Content-Length: {}"});
    call.answer(401, challenge(401));
    EXPECT_FALSE(call.expect_request("INVITE").expect_lines({"CSeq: 4 INVITE"}).has("Remote-Party-ID"));
}

// With this forwarding mode the RPID number takes the place of our own in From and Contact instead
// of going into a header of its own. The agent name is written in capitals, in the session name of
// the description as well.
TEST_F(OutgoingCall, CallerIdentityInOtherConfigurations) {
    start({.options = "--cid-fw-mode 1 --pmode 1 --gateway 2 --domain home.test --agent box",
           .account = "-s 127.0.0.2 -u 201"});
    invite_for("555").expect_lines({"From: <sip:201@home.test:5060>;user=phone;tag={}", "User-Agent: BOX", "s=BOX"});
    invite_for("_555").expect_lines({"From: Anonymous <sip:201@home.test>;tag={}"});
    handset.send("RPID 1234\n");
    invite_for("555").expect_lines(
        {"From: \"1234\" <sip:1234@home.test:5060>;tag={}", "Contact: <sip:1234@127.0.0.1:5060>"});

    peer.request("REGISTER", "9").expect_response(200).expect_lines({"Expires: 300", allow});
    invite_for("555").expect_lines({"From: <sip:201@127.0.0.1:5060>;tag={}"});
    handset.send("RPID 1234\n");
    invite_for("555").expect_lines({"From: \"1234\" <sip:1234@127.0.0.1:5060>;tag={}"});
}

// The repeated INVITE is a new request with number 3 in the same call attempt: URI, From tag and
// body stay, and To is still without a tag because the refusal created no dialog.
TEST_F(OutgoingCall, ChallengedInviteIsRepeatedWithCredentials) {
    start();
    auto call = dial();
    call.answer(407, challenge(407));
    const auto again = call.expect_request("INVITE").expect_digest("Proxy-Authorization", "bob", "secret");
    again.expect_lines(
        {call.first.start_line, "From: " + call.first.header("From"), "To: <sip:555@127.0.0.2>", "CSeq: 3 INVITE"});
    EXPECT_EQ(again.body, call.first.body);

    call.respond(200);
    // An ACK gets no response and so cannot be challenged. It has to bring the INVITE's
    // credentials along unasked, and the first BYE carries them too.
    const std::string credentials = "Proxy-Authorization: " + again.header("Proxy-Authorization");
    call.expect_request("ACK").expect_lines({"CSeq: 3 ACK", credentials});
    handset.send("hu");
    call.accept("BYE", 401, challenge(401)).expect_lines({"CSeq: 4 BYE", credentials});
    call.accept("BYE").expect_lines({"CSeq: 5 BYE"}).expect_digest("Authorization", "bob", "secret");
}

/// A proxy and the callee may ask in either order.
int other_challenge(int status) { return status == 407 ? 401 : 407; }

/// The header that answers a challenge of this status.
const char* answer_header(int status) { return status == 407 ? "Proxy-Authorization" : "Authorization"; }

// The first answer must be kept when the second challenge arrives. An INVITE with only the newer
// one would be stopped again by whoever asked first. The two realms differ, which shows that each
// answer belongs to its own challenge.
TEST_F(OutgoingCall, ProxyAndCalleeChallengesAreBothAnswered) {
    start();
    for (const int first : {407, 401}) {
        const int second = other_challenge(first);
        auto call = dial();
        call.answer(first, challenge(first));
        call.accept("INVITE", second, challenge(second, R"(realm="far.test", nonce="n2")"))
            .expect_digest(answer_header(first), "bob", "secret");
        const auto both = call.expect_request("INVITE");
        both.expect_digest(answer_header(first), "bob", "secret").expect_digest(answer_header(second), "bob", "secret");
        EXPECT_EQ(both.parameter(answer_header(first), "realm"), "example.test");
        EXPECT_EQ(both.parameter(answer_header(second), "realm"), "far.test");
        call.answer(200);
        expect_state(LS_CONNECTED);
        handset.send("hu");
        call.accept("BYE");
    }
}

// The third BYE has to show the first answer exactly as the second one did, with the second answer
// beside it.
TEST_F(OutgoingCall, ByeThatAProxyAndTheCalleeChallengeCarriesBothAnswers) {
    start();
    for (const int first : {407, 401}) {
        const int second = other_challenge(first);
        auto call = outgoing_call();
        handset.send("hu");
        call.accept("BYE", first, challenge(first));
        const auto answered = call.accept("BYE", second, challenge(second, R"(realm="far.test", nonce="n2")"));
        call.accept("BYE")
            .expect_lines({std::string{answer_header(first)} + ": " + answered.header(answer_header(first))})
            .expect_digest(answer_header(second), "bob", "secret");
        peer.expect_nothing();
    }
}

TEST_F(OutgoingCall, SixthChallengeFailsTheCall) {
    start();
    auto call = dial();
    call.answer(401, challenge(401));
    // The challenge above is the first and these are the second to the sixth. Five are answered
    // with a new INVITE, and the sixth ends the call.
    for (int repeat = 0; repeat < 5; ++repeat)
        call.accept("INVITE", 401, challenge(401)).expect_digest("Authorization", "bob", "secret");
    expect_failure();
}

// Each refusal carries a Contact, so a phone that followed it would give itself away by a new
// INVITE. Even 301 is treated as a refusal. A 302 is one as well when its Contact names no
// address.
TEST_F(OutgoingCall, EveryRefusalMovesTheLine) {
    start();
    const std::pair<int, const char*> refusals[] = {{484, "PARTIAL DIAL"}, {603, "LINE BUSY"}, {404, "VACANT NUMBER"},
                                                    {301, "LINE BUSY"},    {488, "LINE BUSY"}, {500, "LINE BUSY"}};
    for (const auto& [status, text] : refusals) {
        dial().answer(status, {.headers = {"Contact: <sip:777@127.0.0.2>"}});
        expect_failure(text);
    }
    for (const char* contact : {"Contact:", "Contact: *"}) {
        dial().answer(302, {.headers = {contact}});
        expect_failure();
    }
}

// A 200 sets up the dialog whatever it contains, so it has to be acknowledged and then ended with
// a BYE before the failure is shown. Formats 9 and 101 leave no codec in common, as 9 was not
// offered and 101 carries only telephone events. Port 0 refuses the stream.
TEST_F(OutgoingCall, AnswerThatCannotBeUsedIsAcknowledgedAndEnded) {
    start();
    const std::pair<changes, std::string_view> answers[] = {
        {{.body = ""}, "\tno body\n"},
        {{.body = "not a description\r\n"}, "\tparse sdp message error!\n"},
        {{.headers = {"Content-Type: text/plain"}}, ""},
        {{.sdp = {.formats = {9, 101}}}, ""},
        {{.sdp = {.port = 0}}, ""}};
    for (const auto& [answer, logged] : answers) {
        // Cleared for each answer, or a text logged for an earlier call would satisfy the check.
        log.clear();
        auto call = dial();
        call.answer(200, answer);
        call.accept("BYE");
        expect_failure();
        EXPECT_TRUE(log.contains(logged)) << logged;
        EXPECT_FALSE(log.contains("sdp errror!")); // that is said of an offer
    }

    auto call = dial();
    call.respond(183);
    call.answer(200, {.sdp = {.address = "0.0.0.0"}}); // no state holds a call that had early media
    call.accept("BYE");
    expect_failure();
}

// The callee had answered before the CANCEL reached it, hence the 481. The 200 that follows opens
// a dialog nobody wants any more, and the BYE needs the tag from its To to close it.
TEST_F(OutgoingCall, AnswerThatCrossesOurCancelIsEnded) {
    start();
    auto call = dial();
    call.respond(180);
    handset.send("hu");
    call.accept("CANCEL", 481);
    drain();
    log.clear();
    const auto ok = call.answer(200);
    call.accept("BYE").expect_lines({"To: " + ok.header("To"), "CSeq: 3 BYE"});
    expect_nothing();
    EXPECT_TRUE(log.contains("\tsomething very wrong!\n"));
}

// The log is emptied before each response, so that every text found belongs to that response
// alone. A 100 must not mention the missing session, while 180 and 183 do.
TEST_F(OutgoingCall, LogTellsEachResponseToTheInvite) {
    start();
    auto call = dial();
    drain();
    log.clear();
    call.respond(100);
    EXPECT_TRUE(log.contains("\t100 received!\n"));
    EXPECT_FALSE(log.contains("Can not find session by dialog uac!"));
    for (const int status : {180, 183}) {
        log.clear();
        call.respond(status);
        EXPECT_TRUE(log.contains("\tCan not find session by dialog uac!\n")) << status;
    }
    drain();
    log.clear();
    const auto ok = call.answer(200);
    const std::string text = log.text();
    const std::string shown = "\tbody:\n" + ok.body + "\n";
    // Finds the body once, then searches only the text behind it to make sure that it is not
    // logged a second time.
    EXPECT_TRUE(contains(text, shown));
    EXPECT_FALSE(contains(text.substr(text.find(shown) + shown.size()), ok.body)); // once is enough
    EXPECT_FALSE(contains(text, "wrong!"));
}

// A cancelled INVITE should end with a 487. If that does not come within 32 seconds the
// transaction is dropped, and the late 487 finds nothing that would send an ACK.
TEST_F(OutgoingCall, CancelledInviteIsForgottenAfter32Seconds) {
    start();
    auto call = dial();
    call.respond(180);
    handset.send("hu");
    call.accept("CANCEL");
    advance(32s);
    call.respond(487); // a transaction would acknowledge it
    peer.expect_nothing();
}

TEST_F(OutgoingCall, AnswerAfterTheInviteWasGivenUpIsEnded) {
    start();
    // Two ways to abandon an INVITE: silence until it times out, and a CANCEL that is accepted but
    // never followed by a final answer. Both leave no transaction for the 200 to come.
    const std::function<void(peer_call&)> give_up[] = {
        [&](peer_call& call) {
            advance(32100ms);
            call.accept("CANCEL", 481);
        },
        [&](peer_call& call) {
            call.respond(180);
            handset.send("hu");
            call.accept("CANCEL");
            advance(32s);
        },
    };
    for (const auto& before : give_up) {
        auto call = dial();
        before(call);
        drain();
        handset.send("hu");
        drain();
        const auto ok = call.respond(200);
        const auto ack = call.expect_request("ACK");
        call.accept("BYE").expect_lines({"To: " + ok.header("To")});
        // The second ACK equals the first byte for byte and would otherwise not be shown. A
        // repeated 200 must bring only that ACK, not another BYE.
        peer.show_repeats = true;
        peer.send(ok);
        EXPECT_EQ(call.expect_request("ACK").raw, ack.raw);
        expect_nothing();
        peer.show_repeats = false;
        expect_state(LS_IDLE);
    }
}

// With T1 at 500 ms the INVITE is given up after 64 times that, 32 seconds: nothing happens at 31,
// and at 32.1 the call ends. The line then falls back to idle by itself, without the handset
// hanging up.
TEST_F(OutgoingCall, SilentServerTimesTheCallOut) {
    start();
    auto call = dial();
    drain();
    advance(31s);
    expect_nothing();
    advance(1100ms);
    handset.expect({"display CALL END", "bz", "CDR O 555 \"\" 0 0", "SVRD0"}); // the account has registered anew
    call.expect_request("CANCEL");
    gateway.expect_media({});
    advance(30s);
    expect_state(LS_IDLE);
}

// A limit left over from the first call would strike 5 seconds into the second, since 15 of its 20
// had passed. A redirection starts a new limit as well: the new INVITE rings for 19 seconds
// undisturbed and is cancelled at 20.
TEST_F(OutgoingCall, RingLimitBelongsToItsOwnCall) {
    start({.store = {"CALLEE_UNANSWER_EXP=20"}});
    auto first = dial();
    first.respond(180);
    advance(15s);
    first.answer(486);
    handset.send("hu");

    auto second = dial();
    second.respond(180);
    advance(19s);
    second.expect_nothing();
    second.answer(302, {.headers = {"Contact: <sip:777@127.0.0.2>"}});
    auto redirected = peer.expect_invite();
    redirected.respond(180);
    advance(19s);
    redirected.expect_nothing();
    advance(1s);
    redirected.expect_request("CANCEL");
    expect_state(LS_CALL_END);
}

TEST_F(OutgoingCall, RedirectionPlacesANewCall) {
    start();
    // The new address differs in host and port, so an INVITE that went to the usual server would
    // be noticed.
    sip_peer elsewhere{"127.0.0.3:5070"};
    auto call = dial();
    drain();
    call.answer(302, {.headers = {"Contact: <sip:777@127.0.0.3:5070>;q=1"}});
    // The new INVITE goes to the address in the Contact and not through the registrar.
    peer.expect_nothing();
    handset.expect({"T_OB_DTMF 0"});

    auto next = elsewhere.expect_invite();
    next.first.expect_lines({"INVITE sip:777@127.0.0.3:5070;transport=udp SIP/2.0", "To: <sip:777@127.0.0.3:5070>"});
    next.answer();
    handset.expect_some({"callstate 777,,0", "CONNECTED"});
    gateway.expect_media({"on ulaw/0 to 127.0.0.3:4000"});
}

// The underscore was typed for the first call only, but the wish to stay hidden has to pass on to
// the call that replaces it.
TEST_F(OutgoingCall, RedirectionDoesNotRevealAHiddenNumber) {
    start();
    dial("_555").answer(302, {.headers = {"Contact: <sip:777@127.0.0.2>"}});
    peer.expect_invite().first.expect_lines({"From: Anonymous <sip:anonymous@127.0.0.2>;tag={}"});
}

TEST_F(OutgoingCall, SixthRedirectionFailsTheCall) {
    start();
    const changes moved = {.headers = {"Contact: <sip:777@127.0.0.2>"}};
    dial().answer(302, moved);
    // The redirection above is the first and these are the second to the sixth. Five are followed
    // and the sixth is a failure, which stops two servers from sending a call round in circles.
    for (int followed = 0; followed < 5; ++followed)
        peer.expect_invite().answer(302, moved);
    expect_failure();
}

// A repeated 200 means that the ACK was lost, so the same bytes are sent again. A 200 with another
// tag in To comes from a second callee, and is a dialog of its own that has to be acknowledged and
// ended without touching the connected call.
TEST_F(OutgoingCall, RepeatedAnswerIsAcknowledgedAgainAndAForkIsEnded) {
    start();
    peer.show_repeats = true;
    auto call = dial();
    auto ok = call.respond(200);
    const auto ack = call.expect_request("ACK");
    drain();
    advance(9s);
    peer.send(ok);
    EXPECT_EQ(call.expect_request("ACK").raw, ack.raw);

    const std::string fork = "To: <sip:555@127.0.0.2>;tag=fork";
    // set() changes ok itself, so from here on it is the fork's answer.
    peer.send(ok.set({fork}));
    call.expect_request("ACK").expect_lines({fork});
    call.accept("BYE").expect_lines({fork});
    expect_nothing();
    expect_state(LS_CONNECTED);
}

// Each of the 500 answers needs its ACK, or it would be repeated. Each BYE, however, occupies a
// transaction until it ends, so their number must stay within 40. This is tried during a connected
// call and after an INVITE that has timed out.
TEST_F(OutgoingCall, AFloodOfStrayAnswersIsAcknowledgedWithFewByesUnderWay) {
    start();
    const auto flood = [&](const wire_message& answer, place at = {}) {
        constexpr int count = 500;
        // Each fork starts from a fresh copy, as set() alters the message that it is called on.
        for (int fork = 0; fork < count; ++fork)
            peer.send(wire_message{answer}.set({"To: <sip:555@127.0.0.2>;tag=fork" + std::to_string(fork)}));
        const auto sent = peer.take();
        EXPECT_EQ(std::ranges::count(sent, std::string{"ACK"}, &wire_message::method), count) << at.line;
        EXPECT_LE(application().phone.stack.transaction_count(), 40) << at.line;
        // Outlasts the 32 seconds that an unanswered BYE lives, so the next part starts with an
        // empty stack.
        advance(33s);
        peer.drain();
    };
    auto forked = dial();
    const auto ok = forked.respond(200);
    forked.expect_request("ACK");
    flood(ok);
    expect_state(LS_CONNECTED);
    handset.send("hu");
    drain();

    auto unanswered = dial("556");
    advance(33s);
    handset.send("hu");
    drain();
    flood(peer.build_response(unanswered.first, 200, {.sdp = {}}));
    outgoing_call("557");
}

// A 180 may carry a description just as a 183 does, and opens the channel before the answer. The
// final answer names another address, codec and event type, so the channel is switched off, set up
// anew and switched on, in that order.
TEST_F(OutgoingCall, EarlyMediaIsHeardUntilTheAnswerMovesIt) {
    start();
    auto call = dial();
    drain();
    call.respond(183, {.body = ""});
    expect_nothing();

    call.respond(180, {.body = call.sdp({.address = "127.0.0.7", .formats = {8}})});
    handset.expect({"ss"});
    gateway.expect({"session 1: channel 1 alaw/8 to 127.0.0.7:4000", "session 1: channel 1 on"});
    call.answer(200, {.sdp = {.formats = {18, 96}, .attributes = {"a=ptime:20"}}});
    gateway.expect({"session 1: channel 1 off", "session 1: channel 1 g729/18 to 127.0.0.2:4000, 20 ms",
                    "session 1: channel 1 telephone-event/96", "session 1: channel 1 on"});
}

// The phone plays its own ringing tone here, so the description in the 183 must not open a
// channel. The media starts with the answer.
TEST_F(OutgoingCall, LocalRingBackLeavesEarlyMediaUnheard) {
    start({.options = "--vrb"});
    auto call = dial();
    handset.expect_some({"display CONNECTING 555", "wt"});
    gateway.drain();
    call.respond(183);
    expect_nothing();
    call.answer();
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:4000"});
}

TEST_F(OutgoingCall, AnswerOnHoldConnectsWhenThePeerResumes) {
    start();
    for (const int progress : {100, 180}) {
        auto call = dial();
        call.respond(progress);
        drain();
        call.answer(200, {.sdp = {.address = "0.0.0.0"}});
        expect_nothing();

        call.renegotiate({.port = 4100, .formats = {8}});
        handset.expect({"ss", "callstate 555,,0", "SCRI", "LED:OFF", "CONNECTED"});
        gateway.expect_media({"on alaw/8 to 127.0.0.2:4100"});
        handset.send("hu");
        call.accept("BYE");
    }

    // A peer that hangs up while still holding never let the handset connect, yet the record
    // counts the 7 seconds from the answer.
    auto call = dial();
    call.answer(200, {.sdp = {.address = "0.0.0.0"}});
    advance(7s);
    call.bye();
    handset.expect_some({"bz", "display CALL END", "CDR O 555 \"\" 1700000001 7"});
}

} // namespace
} // namespace tipring::test
