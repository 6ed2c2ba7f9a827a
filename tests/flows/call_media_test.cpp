// Offers and answers, the peer's re-INVITEs, fax and keys, with what the gateway is told of each.
#include "flows/flow.h"

namespace tipring::test {
namespace {

const std::string voice = "on ulaw/0 to 127.0.0.2:4000";

changes offer_of(const std::string& media) {
    return {.body = "v=0\r\no=- 1 1 IN IP4 127.0.0.2\r\ns=-\r\nc=IN IP4 127.0.0.2\r\nt=0 0\r\n" + media};
}

class CallMedia : public Flow {
protected:
    /// Answers a call with this offer, checks the media lines of the answer and what the gateway was told, and hangs
    /// up.
    void expect_answer(const changes& offer, const texts& media, const texts& told, place at = {}) {
        auto call = peer.invite("201", offer);
        drain();
        handset.send("hd");
        texts body = {"v=0", "o=KVR {} IN IP4 127.0.0.1", "s=KVR Session", "c=IN IP4 127.0.0.1", "t=0 0"};
        body.insert(body.end(), media.begin(), media.end());
        call.expect_response(200, "INVITE", at).expect_body(body, at);
        gateway.expect(told, at);
        call.ack();
        handset.send("hu");
    }

    const channel_info& channel() { return gateway.sessions().at(0)->channels.at(0).info; }

    /// A call whose switch to fax we have asked for.
    peer_call call_with_fax_tone() {
        auto call = outgoing_call();
        handset.send("ced");
        call.expect_request("INVITE");
        return call;
    }
};

TEST_F(CallMedia, OfferListsTheGatewaysCodecsInItsOrder) {
    gateway.options.codecs = {"g729a", "speex", "alaw"};
    start({.options = "--obddtmf 1 --dtmf 97 --ptime 30"});
    auto call = dial();
    call.first.expect_body({"v=0", "o={}", "s={}", "c={}", "t=0 0", "m=audio 16384 RTP/AVP 18 8 97",
                            "a=rtpmap:18 G729/8000", "a=rtpmap:8 PCMA/8000", "a=rtpmap:97 telephone-event/8000",
                            "a=fmtp:97 0-15", "a=ptime:30"});
    EXPECT_TRUE(log.contains("\033[1;31maudio 16384  RTP/AVP"));
    call.answer(200, {.sdp = {.formats = {18, 97}}});
    gateway.expect_some({"session 1: channel 1 g729a/18 to 127.0.0.2:4000, 30 ms", "{} telephone-event/97"});
}

TEST_F(CallMedia, AccountHasItsOwnCodecs) {
    start({.options = "--syscfg --alias-codec",
           .store = {"SIP_GROUP_NUM=1", stored_account(0, "201"), "P0_AUDIO_CODEC_PREFERENCE=gsm,alaw"}});
    expect_answer({}, {"m=audio 16384 RTP/AVP 8", "a=rtpmap:8 PCMA/8000"},
                  {"{} alaw/8 to 127.0.0.2:4000", "{} on", "{} telephone-event/101"});
    dial().first.expect_lines({"m=audio 16386 RTP/AVP 3 8"});
}

/// With --alias-codec, a line talking on the one number of its account, whose own list is alaw, and a second call to
/// that number, which no account takes since the number is busy: the waiting call is taken once the first is held.
class CallWithoutAnAccount : public CallMedia {
protected:
    peer_call take_waiting_call(const changes& offer) {
        start({.options = "--syscfg --alias-codec --gateway 2",
               .store = {"SIP_GROUP_NUM=1", stored_account(0, "201"), "SIP_CONTACT0_GW_PREFIX=9",
                         "SIP_CONTACT0_CALL_WAIT=0", "P0_AUDIO_CODEC_PREFERENCE=alaw"}});
        auto first = peer.invite("9123", {.sdp = {.formats = {8}}});
        drain();
        handset.send("hd");
        first.expect_response(200, "INVITE").expect_lines({"m=audio 16384 RTP/AVP 8"});
        first.ack();
        gateway.expect_some({"{} alaw/8 to 127.0.0.2:{}", "{} on"});
        auto waiting = peer.invite("9124", offer);
        waiting.expect_response(100);
        waiting.expect_nothing();
        handset.send("hf");
        first.accept("INVITE");
        return waiting;
    }
};

// It is answered from the line's codecs, not from those of the account that the line's earlier call had.
TEST_F(CallWithoutAnAccount, IsAnsweredWithTheLinesCodecs) {
    auto waiting = take_waiting_call({.sdp = {.formats = {0}}});
    waiting.expect_response(200, "INVITE").expect_lines({"m=audio 16386 RTP/AVP 0", "a=rtpmap:0 PCMU/8000"});
    waiting.ack();
    gateway.expect_some({"{} ulaw/0 to 127.0.0.2:{}", "{} on"});
}

// An offer of ours for it lists the codecs of the line's account.
TEST_F(CallWithoutAnAccount, GetsAnOfferWithTheLineAccountsCodecs) {
    take_waiting_call({.body = ""}).expect_response(200, "INVITE").expect_lines({"m=audio 16386 RTP/AVP 8"});
}

TEST_F(CallMedia, EachLinesGatewayHearsACodecUnderItsOwnName) {
    gateway_of(1).options.codecs = {"g729a", "ulaw"};
    gateway_of(2).options.codecs = {"g729ab", "alaw"};
    start({.lines = 2});
    for (const int line : {1, 2}) {
        auto call = dial("555", line);
        call.answer(200, {.sdp = {.formats = {18}}});
        gateway_of(line).expect_media({line == 1 ? "on g729a/18 to {}" : "on g729ab/18 to {}"});
    }
}

TEST_F(CallMedia, AnswersFollowTheirOffers) {
    start({.options = "--obddtmf 1"});
    expect_answer({.sdp = {.formats = {9, 8, 0, 96}}},
                  {"m=audio 16384 RTP/AVP 8 0 96", "a=rtpmap:8 PCMA/8000", "a=rtpmap:0 PCMU/8000",
                   "a=rtpmap:96 telephone-event/8000", "a=fmtp:96 0-15"},
                  {"{} alaw/8 to 127.0.0.2:4000", "{} on", "{} telephone-event/96"});
    expect_answer(offer_of("m=video 5000 RTP/AVP 31\r\nm=audio 5002 RTP/SAVP 0\r\n"
                           "m=audio 5004 RTP/AVP 3\r\nc=IN IP4 127.0.0.7\r\nm=image 5006 udptl t38\r\n"),
                  {"m=audio 16386 RTP/AVP 3 101", "a=rtpmap:3 GSM/8000", "a=rtpmap:101 telephone-event/8000",
                   "a=fmtp:101 0-15", "m=image 0 udptl t38"},
                  {"{} gsm/3 to 127.0.0.7:5004", "{} on"});
    expect_answer(offer_of("m=audio 5000 RTP/AVP 4\r\na=ptime:10\r\na=sendonly\r\n"),
                  {"m=audio 16388 RTP/AVP 4 101", "a=recvonly", "a=rtpmap:4 G723/8000",
                   "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-15", "a=ptime:10"},
                  {"{} g7231/4 to 127.0.0.2:5000, 30 ms", "{} on"});
    expect_answer(offer_of("m=audio 5000 RTP/AVP 9\r\nm=audio 5002 RTP/AVP 8 101\r\nc=IN IP4 127.0.0.7\r\n"
                           "a=rtpmap:101 telephone-event/8000\r\na=ptime:20\r\n"),
                  {"m=audio 0 RTP/AVP 9", "m=audio 16390 RTP/AVP 8 101", "a=rtpmap:8 PCMA/8000",
                   "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-15", "a=ptime:20"},
                  {"{} alaw/8 to 127.0.0.7:5002, 20 ms", "{} on", "{} telephone-event/101"});
    // An address that is not IPv4 is one that we cannot reach, and the proxy's stands in for it.
    expect_answer({.body = "v=0\r\no=- 1 1 IN IP6 2001:db8::1\r\ns=-\r\nc=IN IP6 2001:db8::1\r\nt=0 0\r\n"
                           "m=audio 5000 RTP/AVP 0\r\nc=IN IP6 2001:db8::7\r\n"},
                  {"m=audio 16392 RTP/AVP 0 101", "a=rtpmap:0 PCMU/8000", "a=rtpmap:101 telephone-event/8000",
                   "a=fmtp:101 0-15", "a=ptime:20"},
                  {"{} ulaw/0 to 127.0.0.2:5000, 20 ms", "{} on"});
    expect_answer(offer_of("m=audio 5000 RTP/AVP 0\r\nc=IN IP4 2001:db8::7\r\n"),
                  {"m=audio 16394 RTP/AVP 0 101", "a=rtpmap:0 PCMU/8000", "a=rtpmap:101 telephone-event/8000",
                   "a=fmtp:101 0-15", "a=ptime:20"},
                  {"{} ulaw/0 to 127.0.0.2:5000, 20 ms", "{} on"});
}

// Cut to 16 bits, 65536 would be port 0, 70000 port 4464 and -1 port 65535: none of them the peer's.
TEST_F(CallMedia, PortThatIsNoPortNumberRefusesItsMedia) {
    start();
    for (const std::string given : {"65536", "70000", "-1", "4294967296"})
        expect_answer(offer_of("m=audio " + given + " RTP/AVP 0\r\nm=audio 5002 RTP/AVP 0\r\n"),
                      {"m=audio 0 RTP/AVP 0", "m=audio {} RTP/AVP 0", "a=rtpmap:0 PCMU/8000"},
                      {"{} ulaw/0 to 127.0.0.2:5002", "{} on"});
}

// The packet time that an offer asked for stays in our descriptions until the user next tries to call, even when no
// account can carry that call.
TEST_F(CallMedia, PacketTimeOfAnOfferLastsUntilTheNextAttemptToCall) {
    start({.options = "--syscfg --mul-svr", .store = {"SIP_GROUP_NUM=1", stored_account(2, "201")}});
    const changes offer = {.sdp = {.formats = {0}}};
    expect_answer({.sdp = {.formats = {0}, .attributes = {"a=ptime:30"}}},
                  {"m=audio 16384 RTP/AVP 0", "a=rtpmap:0 PCMU/8000", "a=ptime:30"},
                  {"{} ulaw/0 to 127.0.0.2:{}, 30 ms", "{} on"});
    expect_answer(offer, {"m=audio 16386 RTP/AVP 0", "a=rtpmap:0 PCMU/8000", "a=ptime:30"},
                  {"{} ulaw/0 to 127.0.0.2:{}, 30 ms", "{} on"});
    handset.send("hd");
    drain();
    handset.send("#3555");
    handset.expect({"ss", "display NOT REGISTERED", "bz"});
    handset.send("hu");
    drain();
    expect_answer(offer, {"m=audio 16388 RTP/AVP 0", "a=rtpmap:0 PCMU/8000"}, {"{} ulaw/0 to 127.0.0.2:{}", "{} on"});
}

TEST_F(CallMedia, RtpmapThatRenamesAStaticNumberDecidesItsCodec) {
    start({.options = "--obddtmf 1"});
    expect_answer(
        offer_of("m=audio 5000 RTP/AVP 18 8\r\na=rtpmap:18 telephone-event/8000\r\n"),
        {"m=audio 16384 RTP/AVP 18 8", "a=rtpmap:18 telephone-event/8000", "a=rtpmap:8 PCMA/8000", "a=fmtp:18 0-15"},
        {"{} alaw/8 to 127.0.0.2:5000", "{} on", "{} telephone-event/18"});

    // The gateway takes an answer after early media as it stands, not through an answer of our own.
    auto call = dial();
    call.respond(183, {.sdp = {.formats = {0}}});
    drain();
    call.answer(200, offer_of("m=audio 5002 RTP/AVP 0\r\na=rtpmap:0 PCMA/8000\r\n"));
    gateway.expect_some({"{} alaw/8 to 127.0.0.2:5002", "{} on"});
    EXPECT_TRUE(log.contains("port:5002  type:0 type_name:alaw rate:8000")); // the number as the answer gives it
}

TEST_F(CallMedia, CodecComesFromTheFirstVoiceMediaThatOffersOneTheGatewayHas) {
    start();
    auto call = dial();
    call.answer(200, offer_of("m=audio 5000 RTP/AVP 9\r\nm=audio 5002 RTP/SAVP 0\r\nm=audio 5004 RTP/AVP 8\r\n"));
    gateway.expect_some({"{} alaw/8 to 127.0.0.2:5004", "{} on"});
    handset.send("hu");
    call.expect_request("BYE");
}

// An account may leave out a codec that the gateway has: the codec and the address come from the one media that
// carries the call's voice, however the answer reaches the gateway.
TEST_F(CallMedia, CodecAndAddressComeFromTheSameMedia) {
    start({.options = "--syscfg --alias-codec",
           .store = {"SIP_GROUP_NUM=1", stored_account(0, "201"), "P0_AUDIO_CODEC_PREFERENCE=alaw"}});
    const changes answer = offer_of("m=audio 5000 RTP/AVP 0\r\nm=audio 5004 RTP/AVP 8\r\n");
    auto call = dial();
    call.respond(183, answer);
    gateway.expect_some({"{} alaw/8 to 127.0.0.2:5004", "{} on"});
    call.answer(200, answer);
    gateway.expect_some({"{} alaw/8 to 127.0.0.2:5004", "{} on"});
    handset.send("hf");
    call.accept("INVITE", 200, answer);
    handset.send("hf");
    call.accept("INVITE", 200, offer_of("m=audio 5000 RTP/AVP 0\r\nm=audio 5006 RTP/AVP 8\r\n"));
    gateway.expect_some({"{} alaw/8 to 127.0.0.2:5006", "{} on"});
    handset.send("hu");
    call.expect_request("BYE");
}

TEST_F(CallMedia, GatewayGetsTheTelephoneEventNumberThatTheAnswerAgrees) {
    start({.options = "--obddtmf 1"});
    for (const char* offered : {"a=rtpmap:100 telephone-event/8000\r\na=rtpmap:101 telephone-event/8000\r\n",
                                "a=rtpmap:100 telephone-event/8000\r\na=rtpmap:101 telephone-event\r\n"})
        expect_answer(offer_of("m=audio 5000 RTP/AVP 0 101 100\r\n" + std::string{offered}),
                      {"m=audio {} RTP/AVP 0 101", "a=rtpmap:0 PCMU/8000", "a=rtpmap:101 telephone-event/8000",
                       "a=fmtp:101 0-15"},
                      {"{} ulaw/0 to 127.0.0.2:5000", "{} on", "{} telephone-event/101"});
}

TEST_F(CallMedia, GatewayGetsTheWholeFormatAndTheAddressToFace) {
    start();
    auto call = peer.invite("201", {.sdp = {.formats = {18}, .attributes = {"a=ptime:25"}}});
    EXPECT_EQ(to_text(*channel().remote_rtcp), "127.0.0.2:5060");
    handset.send("hd");
    EXPECT_EQ(to_text(*channel().remote_rtcp), "127.0.0.2:4001");
    EXPECT_EQ(channel().format, (media_fmt{"g729", 18, 0, 8000, 10, 0, 3, 10}));
    handset.send("hu");

    peer.invite("201", {.sdp = {.address = "127.0.0.1"}}); // from this very device
    EXPECT_EQ(to_text(*channel().remote_rtcp), "0.0.0.0:5060");
}

TEST_F(CallMedia, LogTellsAnOfferWithoutASessionAddress) {
    start();
    constexpr std::string_view no_address = "call opening media...";
    peer.invite("201", offer_of("m=audio 4000 RTP/AVP 0\r\n")).expect_response(180);
    EXPECT_FALSE(log.contains(no_address));
    peer.invite("201", {.body = "v=0\r\no=- 1 1 IN IP4 127.0.0.2\r\ns=-\r\nt=0 0\r\nm=audio 4002 RTP/AVP 0\r\n"
                                "c=IN IP4 127.0.0.2\r\n"})
        .expect_response(180);
    EXPECT_TRUE(log.contains(no_address));
}

TEST_F(CallMedia, GatewayGetsEachCodecsFrameAndPacketSizes) {
    start();
    // An offer's packet time stays in our later answers, whose own then decides: the cases without one come first.
    const std::pair<changes, media_fmt> cases[] = {
        {{.sdp = {.formats = {4}}}, {"g7231", 4, 0, 8000, 24, 0, 0, 30}},
        {offer_of("m=audio 4000 RTP/AVP 97\r\na=rtpmap:97 g729/8000\r\n"), {"g729", 18, 0, 8000, 10, 0, 0, 10}},
        {{.sdp = {.formats = {0}, .attributes = {"a=ptime:20"}}}, {"ulaw", 0, 0, 8000, 8, 0, 20, 1}},
        {{.sdp = {.formats = {8}, .attributes = {"a=PTIME:5"}}}, {"alaw", 8, 0, 8000, 8, 0, 5, 1}},
        {{.sdp = {.formats = {3}, .attributes = {"a=ptime:50"}}}, {"gsm", 3, 0, 8000, 33, 0, 3, 20}},
        {{.sdp = {.formats = {18}, .attributes = {"a=ptime:4"}}}, {"g729", 18, 0, 8000, 10, 0, 1, 10}},
    };
    for (const auto& [offer, format] : cases) {
        peer.invite("201", offer);
        handset.send("hd");
        EXPECT_EQ(channel().format, format) << format.name;
        handset.send("hu");
        drain();
    }
}

TEST_F(CallMedia, OfferWithoutACommonVoiceCodecGets606) {
    start({.options = "--obddtmf 1"});
    const sdp_options offers[] = {{.formats = {9}},
                                  {.formats = {9, 101}},
                                  {.formats = {101}, .attributes = {"a=sendonly"}},
                                  {.formats = {9}, .attributes = {"a=inactive"}},
                                  {.t38 = true}};
    for (const sdp_options& offer : offers) {
        peer.invite("201", {.sdp = offer}).expect_response(606).expect_body({});
        gateway.expect_media({});
        expect_state(LS_IDLE);
    }
}

TEST_F(CallMedia, PeerHoldsAndResumesFromElsewhere) {
    start();
    auto call = incoming_call();
    call.renegotiate({.attributes = {"a=sendonly"}}); // only the address holds
    gateway.expect({"{} off", "{} ulaw/0 to 127.0.0.2:4000", "{} on", "{} telephone-event/101"});
    expect_state(LS_CONNECTED);

    call.hold();
    gateway.expect({"session 1: channel 1 off"});
    call.renegotiate({.address = "127.0.0.7", .port = 5000, .formats = {8, 97}})
        .expect_lines({"m=audio 16384 RTP/AVP 8"});
    gateway.expect({"{} alaw/8 to 127.0.0.7:5000", "{} telephone-event/97", "{} on"});
    expect_state(LS_CONNECTED);
}

TEST_F(CallMedia, ReinviteWithoutOfferIsAnsweredInTheAck) {
    start();
    auto call = incoming_call();
    const auto reinvite = call.reinvite({.body = ""});
    call.expect_response(100);
    call.expect_response(200).expect_lines({"m=audio 16384 RTP/AVP 0 8 18 4 3", "To: " + reinvite.header("To")});
    gateway.expect_nothing();
    call.ack({.sdp = {.port = 5000, .formats = {3}}});
    gateway.expect_media({"on gsm/3 to 127.0.0.2:5000"});

    drain();
    peer.show_repeats = true;
    peer.send(reinvite);
    expect_nothing();
}

TEST_F(CallMedia, AnswerInTheAckWithoutACommonVoiceCodecEndsTheCall) {
    start({.options = "--obddtmf 1"});
    for (const bool in_call : {false, true}) {
        auto call = in_call ? incoming_call() : peer.invite("201", {.body = ""});
        if (in_call)
            call.reinvite({.body = ""});
        else
            handset.send("hd");
        call.expect_response(200, "INVITE");
        call.ack(offer_of("m=audio 5000 RTP/AVP 9 101\r\na=rtpmap:101 telephone-event/8000\r\n"));
        call.accept("BYE");
        gateway.expect_media({});
        expect_state(LS_CALL_END);
        handset.send("hu");
        drain();
    }
}

TEST_F(CallMedia, FirstAnswerMissingFromTheAckEndsTheCall) {
    start();
    for (const char* body : {"", "not a description\r\n"}) {
        auto call = peer.invite("201", {.body = ""});
        handset.send("hd");
        call.expect_response(200, "INVITE");
        call.ack({.body = body});
        call.accept("BYE");
        gateway.expect_media({});
        expect_state(LS_CALL_END);
        handset.send("hu");
        drain();
    }
}

TEST_F(CallMedia, LinkTestGetsNoOffer) {
    start({.options = "--link-test"});
    auto call = incoming_call();
    call.reinvite({.body = ""});
    call.expect_response(200).expect_body({});
    gateway.expect_nothing();
}

TEST_F(CallMedia, UnusableReinviteEndsTheCall) {
    start();
    const std::pair<changes, int> offers[] = {{{.body = "not a description\r\n"}, 400},
                                              {{.sdp = {.formats = {9}}}, 606}};
    for (const auto& [offer, status] : offers) {
        auto call = incoming_call();
        call.reinvite(offer);
        call.expect_response(status);
        call.accept("BYE");
        gateway.expect_media({});
        handset.send("hu");
    }
}

TEST_F(CallMedia, HeldCallCannotBeReinvitedWhileAnotherIsCurrent) {
    start();
    auto held = incoming_call();
    handset.send("hf");
    held.accept("INVITE");
    outgoing_call();
    held.reinvite();
    held.expect_response(403);
    expect_nothing();
}

TEST_F(CallMedia, HeldCallThatThePeerResumesRingsTheLine) {
    start();
    auto call = incoming_call();
    handset.send("hf");
    call.accept("INVITE");
    handset.send("hu");
    advance(4s);
    drain();
    call.renegotiate({.port = 5000});
    handset.expect({"SCRI PICK UP TO RECONNECT 555", "lchold"});
    handset.send("hd");
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:5000"});
    advance(500ms);
    handset.expect({"dial", "ss", "callstate 555,Ann,4", "SCRI", "LED:OFF", "tonef5"});
}

TEST_F(CallMedia, FaxToneSwitchesToT38) {
    start({.options = "--t38"});
    auto call = outgoing_call();
    handset.send("ced");
    gateway.expect({"session 1: channel 1 off"});
    const auto reinvite = call.expect_request("INVITE");
    reinvite
        .expect_head({"INVITE sip:555@127.0.0.2:5060;transport=udp SIP/2.0",
                      "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK{}", "From: " + call.remote, "To: " + call.local,
                      "Call-ID: " + call.call_id, "CSeq: 3 INVITE", "Contact: <sip:201@127.0.0.1:5060;{}transport=udp>",
                      "Max-Forwards: 30", "User-Agent: KVR SIP", "Content-Type: application/sdp", "Content-Length: {}"})
        .expect_body({"v=0", "o=KVR 1700000001 1700000001 IN IP4 127.0.0.1", "s=KVR Session", "c=IN IP4 127.0.0.1",
                      "t=0 0", "m=image 16384 udptl t38"});

    for (const int status : {407, 401}) {
        call.answer(status, challenge(status));
        EXPECT_EQ(call.expect_request("INVITE").expect_lines({"To: " + call.local}).body, reinvite.body);
    }
    call.respond(183);
    expect_nothing();
    call.answer(200, {.sdp = {.port = 5000, .t38 = true}});
    gateway.expect({"session 1: ended", "session 2: channel 1 opened on {}",
                    "session 2: channel 1 t38fax to 127.0.0.2:5000", "session 2: channel 1 on"});
}

TEST_F(CallMedia, FaxToneHeardAgainLeavesTheFaxAsItIs) {
    start({.options = "--t38"});
    auto ours = call_with_fax_tone();
    handset.send("ced"); // while our switch is unanswered
    ours.answer(200, {.sdp = {.port = 5000, .t38 = true}});
    drain();
    handset.send("ced");
    expect_nothing();
    handset.send("hu");
    ours.accept("BYE");

    auto theirs = incoming_call();
    theirs.renegotiate({.port = 5000, .t38 = true});
    drain();
    handset.send("ced");
    expect_nothing();
    gateway.expect_media({"on t38fax to 127.0.0.2:5000"});
}

TEST_F(CallMedia, CallHeldWhileItsSwitchToT38IsUnansweredStaysSilent) {
    start({.options = "--t38"});
    auto call = call_with_fax_tone();
    handset.send(":hold");
    call.expect_nothing();
    drain();
    call.answer(200, {.sdp = {.port = 5000, .t38 = true}});
    gateway.expect(
        {"session 1: ended", "session 2: channel 1 opened on {}", "session 2: channel 1 t38fax to 127.0.0.2:5000"});
    call.accept("INVITE").expect_lines({"c=IN IP4 0.0.0.0", "a=sendonly"});
    expect_state(LS_HOLDING);

    handset.send(":hold");
    call.accept("INVITE").expect_lines({"a=sendrecv"});
    gateway.expect({"session 2: channel 1 on"});
}

TEST_F(CallMedia, VoiceGoesOnWhenFaxIsRefusedOrNeverAnswered) {
    start({.options = "--t38"});
    auto call = call_with_fax_tone();
    call.answer(488);
    gateway.expect_media({voice});

    for (const bool trying : {false, true}) {
        handset.send("ced");
        call.expect_request("INVITE");
        if (trying)
            call.respond(100);
        advance(33s);
        gateway.expect_media({voice});
    }
    handset.expect_nothing();
    handset.send(":hold");
    call.expect_request("INVITE").expect_lines({"m=audio 16384 RTP/AVP 0 8 18 4 3"});
}

TEST_F(CallMedia, FailedReinviteEndsTheCallWithBye) {
    start({.options = "--t38"});
    for (const bool crossed : {false, true}) {
        auto call = call_with_fax_tone();
        if (crossed) { // by an offer that holds us, which waits for ours
            call.reinvite({.sdp = {.address = "0.0.0.0"}});
            call.expect_response(491, "INVITE");
            call.ack();
        }
        call.answer(crossed ? 403 : 500);
        call.accept("BYE");
        handset.expect_some({"display CALL END", "CDR O 555 \"\" 1700000001 0"});
        expect_state(LS_CALL_END);
        gateway.expect_media({});
        handset.send("hu");
    }
}

TEST_F(CallMedia, SwitchAnsweredWithoutAFaxStreamEndsTheCallWithBye) {
    start({.options = "--t38"});
    for (const char* media : {"m=image 0 udptl t38\r\n", "m=audio 5000 RTP/AVP 0\r\n"}) {
        auto call = call_with_fax_tone();
        call.answer(200, offer_of(media));
        call.accept("BYE");
        expect_state(LS_CALL_END);
        gateway.expect_media({});
        handset.send("hu");
    }
}

TEST_F(CallMedia, ReinviteAnsweredAfterOurByeIsOnlyAcknowledged) {
    start({.options = "--t38"});
    auto call = call_with_fax_tone();
    handset.send("hu");
    call.accept("BYE");
    drain();
    call.answer(200, {.sdp = {.t38 = true}});
    expect_nothing();
}

TEST_F(CallMedia, PeerSwitchesToFaxAndBack) {
    start({.options = "--t38"});
    auto call = incoming_call();
    call.renegotiate({.port = 5000, .t38 = true}).expect_lines({"m=image 16384 udptl t38"});
    handset.expect({"T38", "callstate 555,Ann,0", "SCRI", "LED:OFF"});
    gateway.expect({"session 1: channel 1 off", "session 1: ended", "session 2: channel 1 opened on {}",
                    "session 2: channel 1 t38fax to 127.0.0.2:5000", "session 2: channel 1 on"});
    call.reinvite(offer_of("m=image 5000 udptl t38\r\na=T38FaxVersion:1\r\na=T38FaxRateManagement:localTCF\r\n"
                           "a=T38FaxMaxBuffer:0x100\r\na=t38faxmaxdatagram:72\r\na=T38FaxUdpEC:t38UDPFEC\r\n"));
    call.ack();
    EXPECT_EQ(channel().format, (media_fmt{"t38fax", 1, 1, 1, 256, 72, 1, 0}));
    call.resume();
    gateway.expect_media({voice});

    gateway.refused = {MG_SET_CHANNEL_INFO};
    call.reinvite({.sdp = {.t38 = true}});
    call.expect_response(403);
    call.accept("BYE");
    gateway.expect_media({});
}

TEST_F(CallMedia, FaxSizesBeyondTheGatewaysFieldsGiveTheLargestThatFits) {
    start({.options = "--t38"});
    auto call = incoming_call();
    call.reinvite(offer_of("m=image 5000 udptl t38\r\na=T38FaxMaxBuffer:70000\r\na=T38FaxMaxDatagram:65536\r\n"));
    call.ack();
    EXPECT_EQ(channel().format, (media_fmt{"t38fax", 0, 1, 1, 65535, 65535, 0, 0}));
}

TEST_F(CallMedia, FaxErrorCorrectionOfAnotherNameLeavesTheOneNamedBefore) {
    start({.options = "--t38"});
    auto call = incoming_call();
    call.reinvite(offer_of("m=image 5000 udptl t38\r\na=T38FaxUdpEC:T38UDPFEC\r\na=T38FaxUdpEC:t38UDPFECx\r\n"));
    call.ack();
    EXPECT_EQ(channel().format->frames_per_packet, 1);
    call.reinvite(offer_of("m=image 5000 udptl t38\r\na=T38FaxUdpEC:t38UDPFEC\r\na=T38FaxUdpEC:t38udpredundancy\r\n"));
    call.ack();
    EXPECT_EQ(channel().format->frames_per_packet, 0);
}

TEST_F(CallMedia, CallThatBeginsAsFax) {
    start({.options = "--t38"});
    expect_answer({.sdp = {.t38 = true}}, {"m=image 16384 udptl t38"}, {"{} t38fax to 127.0.0.2:4000", "{} on"});
    // A fax answer takes the packet time of the voice that was offered beside it, as a voice answer would.
    expect_answer(offer_of("m=audio 5000 RTP/AVP 0\r\na=ptime:30\r\nm=image 5002 udptl t38\r\n"),
                  {"m=image 16386 udptl t38"}, {"{} t38fax to 127.0.0.2:5002", "{} on"});
    expect_answer({.sdp = {.formats = {0}}}, {"m=audio 16388 RTP/AVP 0", "a=rtpmap:0 PCMU/8000", "a=ptime:30"},
                  {"{} ulaw/0 to 127.0.0.2:{}, 30 ms", "{} on"});
}

TEST_F(CallMedia, LineWithoutT38KeepsTheVoiceCall) {
    start();
    auto call = incoming_call();
    handset.send("ced");
    call.reinvite({.sdp = {.t38 = true}});
    call.expect_response(606);
    expect_nothing();
    expect_state(LS_CONNECTED);
}

TEST_F(CallMedia, AnswerToOurResumeMayMoveTheCall) {
    start({.options = "--obddtmf 1"});
    auto call = outgoing_call();
    handset.send(":hold");
    call.accept("INVITE", 200, {.sdp = {.port = 5000, .formats = {8}}}); // heard by nobody
    gateway.expect({"{} off"});

    handset.send(":hold");
    call.accept("INVITE", 200, {.sdp = {.address = "127.0.0.7", .port = 5002, .formats = {8, 0, 97}}});
    gateway.expect({"{} on", "{} off", "{} alaw/8 to 127.0.0.7:5002", "{} telephone-event/97", "{} on"});
    handset.send("5");
    gateway.expect({"{} key 5 as telephone-event/97"});

    for (const bool held_in_answer : {false, true}) { // the same place again, or nowhere
        handset.send(":hold");
        call.accept("INVITE");
        handset.send(":hold");
        call.accept("INVITE", 200,
                    {.sdp = {.address = held_in_answer ? "0.0.0.0" : "127.0.0.7", .port = 5002, .formats = {8, 97}}});
        gateway.expect({"{} off", "{} on"});
    }
    gateway.expect_media({"on alaw/8 to 127.0.0.7:5002"});
}

TEST_F(CallMedia, AnswerToOurResumeWithoutACommonVoiceCodecEndsTheCall) {
    start();
    for (const sdp_options& answer : {sdp_options{.formats = {9}}, sdp_options{.port = 0}}) {
        auto call = outgoing_call();
        handset.send(":hold");
        call.accept("INVITE");
        handset.send(":hold");
        call.accept("INVITE", 200, {.sdp = answer});
        call.accept("BYE");
        gateway.expect_media({});
        expect_state(LS_CALL_END);
        handset.send("hu");
        drain();
    }
}

using Keys = Flow;

TEST_F(Keys, InBandSendsNothing) {
    start();
    incoming_call();
    handset.send("5");
    expect_nothing();
}

TEST_F(Keys, GatewaySendsThemWithThePeersPayloadNumber) {
    start({.options = "--obddtmf 1"});
    auto call = dial();
    call.respond(183, {.sdp = {.formats = {0, 96}}});
    drain();
    for (const char* keys : {"5#", "5a", "*"})
        handset.send(keys);
    gateway.expect({"{} key 5 as telephone-event/96", "{} key * as telephone-event/96"});
    peer.expect_nothing();
}

TEST_F(Keys, InfoCarriesTheSignal) {
    start({.options = "--obddtmf 2"});
    auto call = outgoing_call();
    handset.send("7");
    call.accept("INFO")
        .expect_lines({"Content-Type: application/dtmf-relay", "CSeq: 3 INFO"})
        .expect_body({"Signal=7", "Duration=160"});
}

TEST_F(Keys, InfoCarriesATelephoneEventUnlessThePeerPrefersTheSignal) {
    start({.options = "--obddtmf 3"});
    auto call = outgoing_call();
    handset.send("#");
    const auto info = call.accept("INFO").expect_lines({"Content-Type: audio/telephone-event"});
    EXPECT_EQ(info.body, std::string("\x0b\x07\x00\xa0", 4));

    call.reinvite({.headers = {"Accept: application/sdp, application/dtmf-relay"}});
    handset.expect_some({"T_OB_DTMF 1"});
    handset.send("#");
    call.accept("INFO").expect_body({"Signal=#", "Duration=160"});
}

TEST_F(Keys, PeersInfoReachesTheHandset) {
    start();
    auto call = incoming_call();
    const std::tuple<const char*, std::string, texts> infos[] = {
        {"application/dtmf-relay", "Signal=5\r\nDuration=160\r\n", {"DTMF 5"}},
        {"application/dtmf-relay", "Signal=\r\nsignal= 7\r\nSignal=8\r\n", {"DTMF 7"}},
        {"application/dtmf-relay", "Signal=*", {"DTMF *"}},
        {"application/dtmf-relay", "Duration=160\r\nSignal=5", {}},
        {"application/dtmf-relay", "Duration=160\r\n\nSignal=5\r\n", {}},  // the second LF begins a line
        {"application/dtmf-relay", "Duration=160\r\n \tSignal=5\r\n", {}}, // a line is read from its start
        {"application/broadsoft", "play tone\r\nCalling-Number: 777\r\n", {"SCRI 777 pending"}},
        {"application/broadsoft", "stop CallWaitingTone\r\n", {"SCRI"}},
        {"audio/telephone-event", {"\x07\x07\x00\xa0", 4}, {"DTMF 7"}},
        {"audio/telephone-event", {"\x00\x07\x00\xa0", 4}, {"DTMF 0"}},
        {"audio/telephone-event", {"\x0a\x87\x00\xa0", 4}, {"DTMF *"}},
        {"audio/telephone-event", {"\x63\x07\x00\xa0", 4}, {}},
        {"audio/telephone-event", "", {}},
    };
    for (const auto& [type, body, told] : infos) {
        call.info(type, body);
        call.expect_response(200);
        handset.expect(told);
    }
}

} // namespace
} // namespace tipring::test
