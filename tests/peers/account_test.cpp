// Registration with Kamailio, and the public address from coturn.
#include "peers/parties.h"

namespace tipring::test {
namespace {

using testing::HasSubstr;
using testing::Not;

TEST(Kamailio, RegistersTheRightPasswordOnly) {
    REQUIRE_PEER("kamailio");
    kamailio server;
    adapter intruder{202, {"-s", "127.0.0.1", "-p", "wrong"}};
    server.expect({"challenged REGISTER from 202", "challenged REGISTER from 202"});
    intruder.daemon->expect({"Authorization: Digest", "SIP/2.0 401"});

    const subscriber ann{201};
    server.expect({"challenged REGISTER from 201", "registered 201"});

    intruder.press({"hd", "201"});
    intruder.expect({"display NOT REGISTERED"});
    EXPECT_THAT(intruder.handset.output(), Not(HasSubstr("SVRD")));
    EXPECT_THAT(server.output(), Not(HasSubstr("registered 202")));
}

TEST(Kamailio, RegistersAgainAfterARestartOfTheServer) {
    REQUIRE_PEER("kamailio");
    std::optional<kamailio> server{std::in_place};
    subscriber ann{201, {"-e", "2", "--rereg-inval", "1"}, {"NON_INVITE_TS_EXP=2"}};
    server->expect({"registered 201", "registered 201"});

    server.reset();
    ann.expect({"RSIP"});

    server.emplace();
    server->expect({"challenged REGISTER from 201", "registered 201"});
    ann.expect({"SVRD"});
}

// The device is told a public address at which nobody listens. Only what coturn sees makes it reachable.
TEST(Coturn, TellsTheAddressThatIsRegisteredAndCalled) {
    REQUIRE_PEER("kamailio");
    REQUIRE_PEER("turnserver");
    const kamailio server;
    const process coturn{{"turnserver", "-n", "-S", "-L", "127.0.0.1", "--no-cli", "--no-tls", "--no-dtls", "--no-tcp",
                          "-m", "1", "-l", "stdout", "--pidfile", "/tmp/turn.pid", "--db", "/tmp/turn.db"}};
    ASSERT_TRUE(wait_for_port("udp", 3478));
    subscriber ann{201, {"-x", "127.0.0.1", "--portfwd", "127.0.0.9:5099"}};
    ann.daemon->expect({"REGISTER sip:", "Contact: <sip:201@127.0.0.1:5201"});

    subscriber cy{202};
    cy.dial("201");
    ann.answer("202");
    ann.gateway.expect({"to 127.0.0.1:10200", "channel 1 on"});
    cy.gateway.expect({"to 127.0.0.1:10100", "channel 1 on"});
}

} // namespace
} // namespace tipring::test
