#include "flows/flow.h"

namespace tipring::test {
namespace {

using Basic = Flow;

TEST_F(Basic, RegistersWithCredentialsAndRefreshes) {
    ASSERT_TRUE(boot());
    handset.expect({"RSIP"});
    peer.respond(peer.expect_request("REGISTER"), 401, challenge(401));
    handset.drain();

    const auto request = peer.expect_request("REGISTER").expect_digest("Authorization", "bob", "secret");
    peer.respond(request, 200, {.headers = {"Expires: 120"}});
    handset.expect_some({"SVRD0"});
    expect_state(LS_IDLE);

    advance(59s);
    peer.expect_nothing();
    advance(1s);
    peer.expect_request("REGISTER").expect_lines({"Call-ID: " + request.call_id()});
}

TEST_F(Basic, TakesACallThatTheCallerEnds) {
    start();
    auto call = peer.invite("201");
    call.expect_response(180);
    handset.expect({"T_OB_DTMF 0", "ci(555,Ann)", "rg1"});
    gateway.expect_media({"off"});

    handset.send("hd");
    call.expect_response(200).expect_lines({"c=IN IP4 127.0.0.1", "m=audio 16384 RTP/AVP {}"});
    call.ack();
    handset.expect({"ss", "CONNECTED", "callstate 555,Ann,0", "SCRI", "LED:OFF"});
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:4000"});

    advance(100s);
    call.bye();
    call.expect_response(200);
    handset.expect({"bz", "display CALL END", "CDR I 555 \"Ann\" 1700000001 100"});
    gateway.expect_media({});
    peer.expect_nothing();
}

TEST_F(Basic, PlacesACallAndEndsIt) {
    start();
    auto call = dial("555");
    call.first.expect_lines({"INVITE sip:555@127.0.0.2:5060;transport=udp SIP/2.0", "m=audio 16384 RTP/AVP {}"});
    handset.expect({"dial", "dl", "T_OB_DTMF 0", "ss", "display CONNECTING 555"});

    call.respond(180);
    handset.expect({"wt"});
    call.answer();
    handset.expect({"ss", "callstate 555,,0", "SCRI", "LED:OFF", "CONNECTED"});
    gateway.expect_media({"on ulaw/0 to 127.0.0.2:4000"});

    advance(30s);
    handset.send("hu");
    call.accept("BYE");
    handset.expect({"idle", "SCRI", "LED:OFF", "CDR O 555 \"\" 1700000001 30"});
    gateway.expect_media({});
    expect_state(LS_IDLE);
}

} // namespace
} // namespace tipring::test
