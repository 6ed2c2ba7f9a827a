// Calls, hold and blind transfer with baresip, through a Kamailio that challenges and records the route.
#include "peers/parties.h"

namespace tipring::test {
namespace {

class Baresip : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PEER("kamailio");
        REQUIRE_PEER("baresip");
        server.emplace();
        ann.emplace(201);
        bob.emplace();
    }

    void ann_calls_bob() {
        ann->dial("bob");
        ann->expect({"CONNECTED"});
        server->expect({"challenged INVITE from 201", "200 for INVITE from 201", "routed ACK from 201"});
        expect_talk();
    }

    void bob_calls_ann() {
        bob->command("dial", "201");
        bob->expect_event("CALL_RINGING");
        ann->answer("bob");
        server->expect({"200 for INVITE from bob", "routed ACK from bob"});
        expect_talk();
    }

    /// baresip's RTP ports begin with a 2.
    void expect_talk() {
        bob->expect_event("CALL_ESTABLISHED");
        bob->program.expect({"m=audio 10100 "});
        ann->gateway.expect({"ulaw/0 to 127.0.0.1:2", "channel 1 on"});
    }

    /// A request in the dialog follows the recorded route, with credentials that the proxy takes, and is accepted.
    void expect_accepted(const std::string& method, const std::string& sender, const std::string& status = "200") {
        const std::string request = method + " from " + sender;
        server->expect({"routed " + request, status + " for " + request});
        if (method == "INVITE")
            server->expect({"routed ACK from " + sender});
    }

    void ann_hangs_up() {
        ann->press({"hu"});
        server->expect({"challenged BYE from 201"});
        expect_accepted("BYE", "201");
        bob->expect_event("CALL_CLOSED");
        ann->expect_free_after(1);
    }

    void bob_hangs_up() {
        bob->command("hangup");
        expect_accepted("BYE", "bob");
        ann->expect({"display CALL END"});
        ann->expect_free_after(1);
    }

    std::optional<kamailio> server;
    std::optional<subscriber> ann;
    std::optional<baresip> bob;
};

TEST_F(Baresip, IsCalledAndHungUpOn) {
    ann_calls_bob();
    ann_hangs_up();
}

TEST_F(Baresip, CallsAndIsHungUpOn) {
    bob_calls_ann();
    ann_hangs_up();
}

TEST_F(Baresip, GivesUpWhileTheLineRings) {
    bob->command("dial", "201");
    bob->expect_event("CALL_RINGING");
    bob->command("hangup");
    server->expect({"487 for INVITE from bob"});
    ann->expect({"rg1", "idle"});
    ann->expect_free_after(1);
}

TEST_F(Baresip, IsHeldAndResumed) {
    bob_calls_ann();
    ann->press({":hold"});
    ann->expect({"display HOLDING"});
    server->expect({"challenged INVITE from 201"});
    expect_accepted("INVITE", "201");
    bob->program.expect({"INVITE sip:bob", "c=IN IP4 0.0.0.0"});
    ann->gateway.expect({"channel 1 off"});

    ann->press({":hold"});
    expect_accepted("INVITE", "201");
    bob->program.expect({"INVITE sip:bob", "c=IN IP4 127.0.0.1", "a=sendrecv"});
    ann->gateway.expect({"channel 1 on"});
    bob_hangs_up();
}

// baresip holds with "sendonly" and keeps its address. Only the address 0.0.0.0 holds a line, so this one talks on.
TEST_F(Baresip, HoldsAndResumes) {
    ann_calls_bob();
    for (const char* command : {"hold", "resume"}) {
        bob->command(command);
        expect_accepted("INVITE", "bob");
        ann->gateway.expect({"ulaw/0 to 127.0.0.1:2", "channel 1 on"});
    }
    bob_hangs_up();
    EXPECT_FALSE(contains(ann->handset.output(), "< held"));
}

TEST_F(Baresip, IsTransferred) {
    subscriber cy{202};
    ann_calls_bob();
    ann->press({":transfer"});
    expect_accepted("INVITE", "201");
    ann->press({"202", "hu"});
    expect_accepted("REFER", "201", "202");

    cy.answer("bob");
    cy.gateway.expect({"to 127.0.0.1:2", "channel 1 on"});
    server->expect({"200 for NOTIFY from bob"});
    ann->expect_free_after(1);

    cy.press({"hu"});
    expect_accepted("BYE", "202");
}

TEST_F(Baresip, Transfers) {
    subscriber cy{202};
    bob_calls_ann();
    bob->command("transfer", "sip:202@127.0.0.1");
    expect_accepted("REFER", "bob", "202");

    cy.answer("201");
    server->expect({"200 for NOTIFY from 201"});
    bob->expect_event("CALL_CLOSED");
    ann->gateway.expect({"session 2: channel 1 ulaw/0 to 127.0.0.1:10200", "session 2: channel 1 on"});

    ann->press({"hu"});
    cy.expect({"display CALL END"});
    ann->expect_free_after(2);
}

} // namespace
} // namespace tipring::test
