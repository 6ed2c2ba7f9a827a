// Calls that ring the line: the responses on the wire, their repeats, and every way in which the ringing can end.
#include "flows/flow.h"
#include "model/app.h"

namespace tipring::test {
namespace {

class IncomingCall : public Flow {
protected:
    // Looks at three sides, since a call can end on one and linger on another: the line's state,
    // the media sessions, and the wire, where no stray message may follow.
    void expect_idle(place at = {}) {
        expect_state(LS_IDLE, 1, at);
        gateway.expect_media({}, at);
        peer.expect_nothing(at);
    }

    /// What the handset is shown of the caller.
    std::string caller_for(const texts& headers) {
        // Leftovers of the previous call would shift the positions read below.
        drain();
        auto call = peer.invite("201", {.headers = headers});
        // The first text is T_OB_DTMF 0; the caller and the ring tone come second and third.
        // Should fewer arrive, at() throws instead of reading past the end.
        const texts told = handset.take();
        call.cancel();
        return told.at(1) + " " + told.at(2);
    }
};

TEST_F(IncomingCall, ResponsesAndByeOnTheWire) {
    start();
    // Two routes in one header come back as two lines in the same order, and the BYE's Route lines
    // keep that order too.
    auto call = peer.invite("201", {.headers = {"Record-Route: <sip:127.0.0.2;lr>, <sip:127.0.0.8;lr>"}});
    const auto same = [&](const std::string& name) { return name + ": " + call.first.header(name); };
    const auto trying = call.expect_response(100);
    // The tag is taken from the 100 and must then stay the same in the 180, the 200 and the From
    // of our BYE, as it identifies the dialog.
    const std::string own = "<sip:201@127.0.0.2>;tag=" + trying.parameter("To", "tag");
    const auto head = [&](const std::string& status, const texts& last) {
        texts lines = {"SIP/2.0 " + status,
                       same("Via"),
                       "Record-Route: <sip:127.0.0.2;lr>",
                       "Record-Route: <sip:127.0.0.8;lr>",
                       same("From"),
                       "To: " + own,
                       same("Call-ID"),
                       "CSeq: 1 INVITE",
                       "Contact: <sip:201@127.0.0.1:5060>",
                       "User-Agent: KVR SIP"};
        lines.insert(lines.end(), last.begin(), last.end());
        return lines;
    };
    trying.expect_head(head("100 Trying", {"Content-Length: 0"}));
    call.expect_response(180).expect_head(head("180 Ringing", {"Content-Length: 0"}));
    // The channel is open while the line still rings, on the port that the answer will name.
    gateway.expect({"session 1: channel 1 opened on 127.0.0.1:16384"});

    handset.send("hd");
    const auto ok = call.expect_response(200);
    // The length is taken from the body received and padded to five columns, so that 164 would be
    // written after two more blanks.
    ok.expect_head(head("200 OK", {"Content-Type: application/sdp", format("Content-Length: %5zu", ok.body.size())}))
        .expect_body({"v=0", "o=KVR 1700000001 1700000001 IN IP4 127.0.0.1", "s=KVR Session", "c=IN IP4 127.0.0.1",
                      "t=0 0", "m=audio 16384 RTP/AVP 0 8", "a=rtpmap:0 PCMU/8000", "a=rtpmap:8 PCMA/8000"});
    gateway.expect({"session 1: channel 1 ulaw/0 to 127.0.0.2:4000", "session 1: channel 1 on",
                    "session 1: channel 1 telephone-event/101"});
    call.ack();

    handset.send("hu");
    // We are the callee, so in our own request the parties change places: our tagged To becomes
    // From and the caller's From becomes To.
    call.accept("BYE").expect_head({"BYE sip:555@127.0.0.2:5060 SIP/2.0",
                                    "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK{}", "Route: <sip:127.0.0.2;lr>",
                                    "Route: <sip:127.0.0.8;lr>", "From: " + own, "To: " + call.first.header("From"),
                                    same("Call-ID"), "CSeq: 2 BYE", "Contact: <sip:201@127.0.0.1:5060>",
                                    "Max-Forwards: 30", "User-Agent: KVR SIP", "Content-Length: 0"});
    expect_idle();
}

TEST_F(IncomingCall, OurRequestsCountUpAfterACallerCSeqAtTheTopOfTheRange) {
    start({.options = "--obddtmf 2"});
    // 2147483647 is the largest value of a 32-bit int. From 2147483646 one step still fits and the
    // BYE is the one that would overflow; from 2147483647 it is already the INFO. The exact
    // numbers are left open, but they must be positive and rising.
    for (const int first : {2147483646, 2147483647}) {
        auto call = peer.invite("201", {.headers = {format("CSeq: %d INVITE", first)}});
        call.expect_response(180);
        handset.send("hd");
        call.ack();
        handset.send("7");
        const int info = call.accept("INFO").cseq();
        handset.send("hu");
        const int bye = call.accept("BYE").cseq();
        EXPECT_GT(info, 0);
        EXPECT_GT(bye, info) << first;
        expect_idle();
        drain();
    }
}

TEST_F(IncomingCall, CancelEndsTheInviteWith487) {
    start();
    auto call = peer.invite("201");
    // The 487 must carry the same tagged To as the 180, or the caller could not match it to the
    // dialog it saw.
    const std::string to = "To: " + call.expect_response(180).header("To");
    call.cancel();
    call.expect_response(200, "CANCEL").expect_lines({"To: <sip:201@127.0.0.2>"});
    call.expect_response(487, "INVITE").expect_lines({"SIP/2.0 487 Request Terminated", to});
    call.ack();
    expect_idle();
}

TEST_F(IncomingCall, ACancelOfAnotherInviteLeavesTheCallRinging) {
    start();
    peer.show_repeats = true;
    auto call = peer.invite("201");
    call.expect_response(180);
    drain();
    // The Call-ID is the same but the branch is not, so this matches no INVITE and gets 481.
    call.cancel({.headers = {"Via: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bKother"}});
    call.expect_response(481, "CANCEL");
    expect_nothing();
    expect_state(LS_RINGING);
    advance(60s);
    call.expect_response(180); // its ringing is still repeated
    call.cancel();
    call.expect_response(487, "INVITE");
}

TEST_F(IncomingCall, ByeWhileRingingEndsTheInviteToo) {
    start();
    auto call = peer.invite("201");
    call.expect_response(180);
    call.bye();
    call.expect_response(200, "BYE");
    call.expect_response(487, "INVITE");
    expect_idle();
}

TEST_F(IncomingCall, CopiesOfTheCallersRequestsGetTheSameAnswersUntilTimerJ) {
    start();
    auto call = incoming_call();
    // Repeats have to be visible here, as the copies are meant to bring back the same bytes.
    peer.show_repeats = true;
    const auto info = call.info("application/dtmf-relay", "Signal=5\r\n");
    const auto info_ok = call.expect_response(200);
    const auto bye = call.bye();
    const auto bye_ok = call.expect_response(200);
    // Timer J is 64 times 500 ms over UDP, that is 32 s. At 31 s the stored answers are still
    // sent, even for a call that has ended.
    advance(31s);
    drain();
    for (const auto& [request, answer] : {std::pair{info, info_ok}, {bye, bye_ok}}) { // the call has ended
        peer.send(request);
        EXPECT_EQ(peer.receive().value().raw, answer.raw);
    }
    expect_nothing();
    advance(1s);
    // Now 32 s have passed and the stored answer is gone. The copy sent at 31 s did not prolong
    // its life, so the INFO is treated as new and belongs to no call.
    peer.send(info);
    call.expect_response(481);
}

TEST_F(IncomingCall, CancelDoesNothingToAnAnsweredCall) {
    start();
    auto call = incoming_call();
    call.cancel();
    call.expect_response(200, "CANCEL");
    expect_nothing();
    expect_state(LS_CONNECTED);
}

TEST_F(IncomingCall, RequestsWithAnotherToTagAreForNoCall) {
    start();
    auto call = incoming_call();
    // Keeps the device's address and swaps the tag alone, so nothing but the tag can be the reason
    // for a refusal.
    const std::string other = "To: " + call.remote.substr(0, call.remote.find(";tag=")) + ";tag=other";
    call.bye({.headers = {other}});
    call.expect_response(481);
    call.info("application/dtmf-relay", "Signal=5\r\n");
    call.expect_response(200);
    call.request("INFO", {.headers = {other, "Content-Type: application/dtmf-relay"}, .body = "Signal=7\r\n"});
    call.expect_response(481);
    call.reinvite({.headers = {other}, .sdp = {.address = "0.0.0.0"}});
    call.expect_response(400);
    // The digit 5 came with the right tag; the 7 with the other tag must not appear.
    handset.expect({"DTMF 5"});
    expect_nothing();
    expect_state(LS_CONNECTED);
    call.bye();
    call.expect_response(200);
    expect_state(LS_CALL_END);
}

TEST_F(IncomingCall, RequestsForNoCallGet481) {
    start();
    for (const char* method : {"CANCEL", "BYE", "INFO"})
        peer.request(method, "201").expect_response(481);
    expect_nothing();
}

TEST_F(IncomingCall, CallIsReleasedThoughItsByeCannotBeSent) {
    start();
    // A tel: Contact gives no host to which a BYE could go, yet hanging up must still free the
    // line and its media.
    incoming_call("201", {.headers = {"Contact: <tel:+555>"}});
    handset.send("hu");
    expect_idle();
}

TEST_F(IncomingCall, UserRefusesAndNothingIsLeftToFire) {
    // The long registration period keeps a refresh out of the 200 s of silence checked at the end.
    start({.options = "-e 3600"});
    peer.show_repeats = true;
    const std::pair<const char*, const char*> refusals[] = {
        {"hu 603", "603 Unknown"}, {"hu", "486 Busy Here"}, {"DND", "480 Temporarily Unavailable"}};
    for (const auto& [command, status] : refusals) {
        auto call = peer.invite("201");
        const std::string to = "To: " + call.expect_response(180).header("To");
        handset.send(command);
        call.expect_response(to_int(status)).expect_lines({format("SIP/2.0 %s", status), to});
        call.ack();
        expect_idle();
    }
    incoming_call();
    // Ringing would be repeated at 60 s and 120 s and given up at 180 s, so 200 s outlasts
    // whatever a refused call might have left running.
    advance(200s);
    expect_nothing();
}

TEST_F(IncomingCall, RingingIsRepeatedEveryMinuteAndEndsWith408) {
    start();
    peer.show_repeats = true;
    auto call = peer.invite("201");
    call.expect_response(180);
    // Each minute is split into 59 s and 1 s to pin the moment: the 180 comes at 0, 60 and 120 s,
    // and the 408 at 180 s in place of a third repeat.
    for (int minute = 1; minute <= 2; ++minute) {
        advance(59s);
        call.expect_nothing();
        advance(1s);
        call.expect_response(180);
    }
    advance(59s);
    call.expect_nothing();
    advance(1s);
    call.expect_response(408);
    call.ack();
    expect_idle();
}

TEST_F(IncomingCall, RingingIsNotRepeatedAfterAFinalResponseThatIsNeverAcknowledged) {
    start();
    peer.show_repeats = true;
    for (const char* command : {"DND", "hd"}) {
        peer.invite("201").expect_response(180);
        handset.send(command);
        // Long enough for the ringing repeats due at 60 s and 120 s, had the final response not
        // stopped them.
        advance(130s);
        for (const wire_message& message : peer.take())
            EXPECT_GE(message.status(), 200) << command;
    }
}

TEST_F(IncomingCall, AnswerIsRepeatedUntilItsOwnAck) {
    start();
    peer.show_repeats = true;
    auto call = peer.invite("201");
    handset.send("hd");
    const auto ok = call.expect_response(200);
    drain();
    peer.send(call.first); // the caller has not seen it
    // An ACK with a foreign tag must not stop the repeats, and the copied INVITE must not bring
    // one early: the next answer is due at 500 ms exactly.
    call.ack({.headers = {"To: <sip:201@127.0.0.2>;tag=other"}});
    advance(499ms);
    expect_nothing();
    advance(1ms);
    EXPECT_EQ(call.expect_response(200).raw, ok.raw);

    call.ack();
    advance(10s);
    expect_nothing();
}

TEST_F(IncomingCall, AnswerIsRepeatedForTenSecondsAtMost) {
    start();
    peer.show_repeats = true;
    auto call = peer.invite("201");
    handset.send("hd");
    call.expect_response(200);
    advance(60s);
    // One repeat every 500 ms for 10 s makes 20; the margin of one allows for the edges.
    EXPECT_NEAR(peer.take().size(), 20, 1);
}

TEST_F(IncomingCall, OfHugeInvitesAndAnswersOnlyAFewAreKept) {
    start();
    auto call = peer.invite("201");
    handset.send("hd");
    call.ack();
    for (int sent = 0; sent < 40; ++sent) {
        // The response copies Record-Route, so request and answer are both over 60,000 bytes,
        // which still fits in one UDP datagram.
        call.reinvite({.headers = {"Record-Route: <sip:" + std::string(60'000, 'a') + "@127.0.0.2;lr>"}});
        call.expect_response(200);
    }
    // Within 1,000,000 bytes there is room for 16 texts of 60,000, hence fewer than 20 of the 40
    // may remain.
    EXPECT_LT(application().phone.resend_list.count(), 20);
    EXPECT_LT(application().phone.rerecv_list.count(), 20);

    // Small ones that come after them find the bytes of those kept counted.
    for (int sent = 0; sent < 200; ++sent) {
        call.reinvite();
        call.expect_response(200);
    }
    // Adds up the texts themselves, so the check does not depend on a total kept by the program.
    const auto bytes_of = [](const auto& records) {
        std::size_t bytes = 0;
        for (const stored_msg& record : records)
            bytes += record.text.size();
        return bytes;
    };
    EXPECT_LE(bytes_of(application().phone.resend_list), 1'000'000);
    EXPECT_LE(bytes_of(application().phone.rerecv_list), 1'000'000);
}

TEST_F(IncomingCall, SecondInviteInAnUnansweredDialogIsRefused) {
    start();
    const auto refuses_second_invite = [&](peer_call call) {
        call.expect_response(180);
        drain();
        // Until the first INVITE has its final response a second one in the dialog gets 500, and
        // the ACK that follows belongs to that 500.
        call.reinvite();
        call.expect_response(500);
        call.ack();
        expect_nothing();
    };
    refuses_second_invite(peer.invite("201"));
    refuses_second_invite(peer.invite("201")); // this one waits
    expect_state(LS_RINGING);
}

TEST_F(IncomingCall, CallerIsShownByTheBestIdentity) {
    start();
    // The order is P-Asserted-Identity, then Remote-Party-ID, then From. Here the quoted text is
    // the number, so 777 wins over the 1 in the URI while the name still comes from From. A tel:
    // identity is passed over.
    const std::string party = "Remote-Party-ID: \" 777\" <sip:1@x>;party=calling";
    EXPECT_EQ(caller_for({"From: <sip:555@x>", "Alert-Info: <http://x/ring>"}), "ci(555,) rg1");
    EXPECT_EQ(caller_for({"From: Ann Lee <sip:555@x>", "Alert-Info: <2>"}), "ci(555,Ann Lee) rg2");
    EXPECT_EQ(caller_for({party}), "ci(777,Ann) rg1");
    EXPECT_EQ(caller_for({party, "P-Asserted-Identity: \"Cy\" <sip:888@x>"}), "ci(888,Cy) rg1");
    EXPECT_EQ(caller_for({"P-Asserted-Identity: <tel:+888>"}), "ci(555,Ann) rg1");
    // Blanks are skipped where a number or name begins, and kept where it ends; the asserted name keeps them all.
    EXPECT_EQ(caller_for({"Remote-Party-ID: \"  777 \" <sip:1@x>"}), "ci(777%20,Ann) rg1");
    EXPECT_EQ(caller_for({"P-Asserted-Identity: \" Cy \" <sip: 888 @x>"}), "ci(888%20, Cy ) rg1");

    auto call = incoming_call();
    // An identity in a re-INVITE replaces the caller in the middle of the call, and the call
    // record is written with the new one.
    call.reinvite({.headers = {"P-Asserted-Identity: \"Cy\" <sip:888@x>"}});
    call.bye();
    handset.expect_some({"callstate 888,Cy,0", "CDR I 888 \"Cy\" 1700000001 0"});
}

TEST_F(IncomingCall, CallerNumberKeepsToItsOwnFieldInTheTexts) {
    start();
    // Blanks, quotes, commas and brackets separate fields in ci(...) or in the CDR line, so they
    // must be percent-encoded in the number: 5,5) becomes 5%2C5%29. Signs used in dialling, such
    // as + and #, stay as they are.
    const struct {
        const char* header;
        const char* number;
        const char* name;
    } cases[] = {
        {"From: <sip:1%20%22x%22%20999%201@x>", "1%20%22x%22%20999%201", ""}, // else a record from 999 for 1 s
        {"From: <sip:5,5)@x>", "5%2C5%29", ""},
        {"From: <sip:1%0A2%092@x>", "1%0A2%092", ""},
        {"P-Asserted-Identity: <sip:1 \"x\" 999 1@x>", "1%20%22x%22%20999%201", "x"},
        {"Remote-Party-ID: \"1 (2),3\" <sip:1@x>", "1%20%282%29%2C3", "Ann"},
        {"From: <sip:+1-555.0100*9#@x>", "+1-555.0100*9#", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.header);
        auto call = peer.invite("201", {.headers = {row.header}});
        handset.expect({"T_OB_DTMF 0", format("ci(%s,%s)", row.number, row.name), "rg1"});
        call.cancel();
        handset.expect_some({format("CDR I %s \"%s\" 0 0", row.number, row.name)});
        drain();
    }
}

TEST_F(IncomingCall, LateOfferIsAnsweredInTheAck) {
    start();
    // Without a body the caller offers nothing, so our 200 makes the offer with all five formats.
    // Media stays off until the ACK picks one, here 18.
    auto call = peer.invite("201", {.body = ""});
    handset.send("hd");
    call.expect_response(200).expect_lines({"m=audio 16384 RTP/AVP 0 8 18 4 3"});
    gateway.expect_media({"off"});
    call.ack({.sdp = {.formats = {18}}});
    gateway.expect_media({"on g729/18 to 127.0.0.2:4000"});
}

TEST_F(IncomingCall, EarlyMediaStartsBeforeTheAnswer) {
    start({.options = "--early-media"});
    auto call = peer.invite("201");
    const auto progress = call.expect_response(183).expect_lines({"SIP/2.0 183 Ringing", "m=audio 16384 RTP/AVP 0 8"});
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:4000"});
    handset.send("hd");
    // The answer repeats the session already described in the 183, byte for byte.
    EXPECT_EQ(call.expect_response(200).body, progress.body);
}

TEST_F(IncomingCall, BehindNatTheMediaWaitsForTheAck) {
    sip_peer stun_server{"127.0.0.4:3478"};
    start({.options = "-x 127.0.0.4"});
    advance(2s);
    // These 16 bytes are the STUN transaction ID, which a reply must repeat to be matched to its
    // request.
    const std::string id = stun_server.take().at(0).raw.substr(4, 16);
    // The lengths are given because the literals contain zero bytes, at which a plain string would
    // end.
    stun_server.send_raw(std::string{"\1\1\0\14", 4} + id + std::string{"\0\1\0\10\0\1\x13\xc4\x7f\0\0\1", 12});
    advance(1s);

    auto call = peer.invite("201");
    handset.send("hd");
    call.expect_response(200);
    // Without STUN the 200 itself switches the media on; here it has to stay off until the ACK.
    gateway.expect_media({"off"});
    call.ack();
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:4000"});
}

TEST_F(IncomingCall, LineGoesIdleByItselfAfterTheCallerHangsUp) {
    start({.options = "--auto-idle 5000"});
    incoming_call().bye();
    drain();
    advance(4999ms);
    handset.expect_nothing();
    advance(1ms);
    handset.expect({"idle", "SCRI", "LED:OFF"});

    incoming_call().bye();
    // Going off-hook within the 5 s must cancel the pending return to idle, or it would fall into
    // the new call.
    handset.send("hf");
    expect_state(LS_DIAL);
    outgoing_call();
    advance(5s);
    handset.expect_nothing();
}

} // namespace
} // namespace tipring::test
