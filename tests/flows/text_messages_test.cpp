#include "flows/account_flow.h"

namespace tipring::test {
namespace {

struct TextMessages : AccountFlow {
    peer_call message(const std::string& number, const std::string& text, texts headers = {}) {
        headers.push_back("Content-Type: text/plain");
        return peer.request("MESSAGE", number, {.headers = headers, .body = text});
    }
};

TEST_F(TextMessages, AreSentWithTheirLineEndsAndCutAt1023Bytes) {
    start({.options = "--domain example.test"});
    handset.send("MSG 555\n100%s\r\nsure\n");
    const auto request = peer.expect_request("MESSAGE");
    request.expect_head({"MESSAGE sip:555@127.0.0.2 SIP/2.0", "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK{}",
                         "From: \"Bob\" <sip:201@example.test>;tag={}", "To: <sip:555@example.test>",
                         "Call-ID: {}@127.0.0.1", "CSeq: 3 MESSAGE", "Contact: <sip:201@127.0.0.1:5060>",
                         "Max-Forwards: 30", "User-Agent: KVR SIP", "Content-Type: text/plain",
                         "Content-Length:    12"});
    EXPECT_EQ(request.body, "100%s\r\nsure\n");

    handset.send("MSG 555\n" + std::string(2000, 'x'));
    EXPECT_EQ(peer.expect_request("MESSAGE").expect_lines({"Content-Length:  1023"}).body, std::string(1023, 'x'));
}

TEST_F(TextMessages, AReadNoticeIsANotifyToTheSender) {
    start();
    handset.send("NTF 555 id-7");
    peer.expect_request("NOTIFY")
        .expect_head({"NOTIFY sip:555@127.0.0.2 SIP/2.0", "Via: {}", "From: \"Bob\" <sip:201@127.0.0.2>;tag={}",
                      "To: \"Bob\" <sip:201@127.0.0.2>", "Call-ID: {}@127.0.0.1", "CSeq: 3 NOTIFY",
                      "Contact: <sip:201@127.0.0.1:5060>", "Max-Forwards: 30", "User-Agent: KVR SIP",
                      "Event: message-status", "Content-Type: application/simple-message-status",
                      "Content-Length:    36"})
        .expect_body({"Messages-Read: yes", "Message-ID: id-7"});
}

TEST_F(TextMessages, NeedATargetATextAndARegistration) {
    const auto registration = first_register();
    handset.send("MSG 555\nhello");
    handset.send("NTF 555 1");
    peer.respond(registration, 200);
    for (const std::string command : {"MSG", "MSG 555", "MSG \nhello", "NTF", "NTF 555", "NTF  1"})
        handset.send(command);
    peer.expect_nothing();
}

TEST_F(TextMessages, InputCannotAddAHeader) {
    start();
    handset.send("MSG 5\rEvil: 1>;x=%0d%0a\nhello");
    peer.expect_request("MESSAGE").expect_lines({"MESSAGE sip:5%20Evil%3A%201%3E;x=%250d%250a@127.0.0.2 SIP/2.0"});
    handset.send("NTF 555 1\r\nEvil: 1");
    peer.expect_request("NOTIFY").expect_body({"Messages-Read: yes", "Message-ID: 1  Evil: 1"});
    EXPECT_TRUE(log.contains("line end at 9 replaced by a blank\n"));
    EXPECT_TRUE(log.contains("line end at 10 replaced by a blank\n"));

    handset.send("PNUM 7\r\nEvil: 1\n");
    handset.send("RPID 8\r\nEvil: 2\n");
    const std::string invite = dial("9\r\nEvil: 3").first.raw;
    EXPECT_FALSE(contains(invite, "\nEvil") || contains(invite, "\rEvil")) << invite;
}

TEST_F(TextMessages, ArriveAtTheFirstLineInAnyDialect) {
    start({.options = "--oldui", .lines = 2});
    message("201", "two\r\nlines %n", {"Message-ID: m1"}).expect_response(200);
    message("201", std::string(1100, 'x')).expect_response(200);
    message("201", "hi", {"From: <sip:5%0D%0Arg1%25s@127.0.0.2>"}).expect_response(200);
    message("999", "hi").expect_response(400);
    message("201", "").expect_response(400);
    handset_of(2).expect({"MSG 555 m1 two\r\nlines %n", "MSG 555 0 " + std::string(1013, 'x'), "MSG 5  rg1%s 0 hi"});
    handset.expect_nothing();
}

TEST_F(TextMessages, ACallersNameCannotAddALineToAReport) {
    start({.options = "--newui"});
    auto call = peer.invite("201", {.headers = {"From: \"A\x1b%s\" <sip:5%0Aphone-state%3A%20IDLE@127.0.0.2>"}});
    call.cancel();
    const texts told = handset.take();
    EXPECT_THAT(told, testing::Contains(testing::HasSubstr("number: 5%0Aphone-state:%20IDLE\nname: A %s\n")));
    EXPECT_THAT(told, testing::Not(testing::Contains(testing::HasSubstr("5\nphone-state"))));
}

TEST_F(TextMessages, WithMulNumTheyNameTheNumberAndCarryItsCredentials) {
    peer.respond(first_register(two_numbers("--mul-num")), 200);
    peer.respond(peer.expect_request("REGISTER"), 401, challenge(401));
    const auto registration = peer.expect_request("REGISTER");
    peer.respond(registration, 200);
    drain();

    handset.send("MSG #2555\nhello");
    peer.expect_request("MESSAGE").expect_lines({"MESSAGE sip:555@127.0.0.2 SIP/2.0",
                                                 "From: <sip:202@127.0.0.2>;tag={}",
                                                 "Authorization: " + registration.header("Authorization")});
    handset.send("NTF #4555 1");
    peer.expect_request("NOTIFY").expect_lines({"From: \"Bob\" <sip:201@127.0.0.2>;tag={}"});

    message("202", "hi");
    message("202", "hi", {"To: <sip:other@127.0.0.2>"});
    handset.expect({"MSG#2 555 0 hi", "MSG#1 555 0 hi"});
}

TEST_F(TextMessages, CarryEachKindOfTheNumbersCredentialsOnce) {
    peer.respond(first_register(two_numbers("--mul-num")), 200);
    peer.respond(peer.expect_request("REGISTER"), 407, challenge(407));
    peer.respond(peer.expect_request("REGISTER"), 401, challenge(401, R"(realm="registrar.test", nonce="r1")"));
    const auto registration = register_after(4s);
    peer.respond(registration, 200);
    drain();

    handset.send("MSG #2555\nhello");
    const auto request = peer.expect_request("MESSAGE");
    EXPECT_EQ(request.values("Authorization"), texts{registration.header("Authorization")});
    EXPECT_EQ(request.values("Proxy-Authorization"), texts{registration.header("Proxy-Authorization")});
}

TEST_F(TextMessages, WithMulSvrTheyNameTheAccount) {
    sip_peer second{"127.0.0.3"};
    second.answers["REGISTER"] = 200;
    start(two_servers("--mul-svr", 2));
    handset.send("MSG #2555\nhello");
    second.expect_request("MESSAGE").expect_lines({"MESSAGE sip:555@127.0.0.3 SIP/2.0"});
    handset.send("MSG #7555\nhello");
    peer.expect_nothing();
    message("301", "hi");
    handset.expect({"MSG#2 555 0 hi"});
}

} // namespace
} // namespace tipring::test
