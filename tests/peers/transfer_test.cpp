// baresip ignores Replaces, so the attended transfer is among three of our own lines.
#include "peers/parties.h"

namespace tipring::test {
namespace {

TEST(Kamailio, CarriesAnAttendedTransfer) {
    REQUIRE_PEER("kamailio");
    kamailio server;
    subscriber transferor{201}, transferee{202}, target{203};
    transferee.dial("201");
    transferor.answer("202");
    server.expect({"200 for INVITE from 202", "routed ACK from 202"});

    transferor.press({":transfer"});
    transferee.expect({"held"});
    server.expect({"200 for INVITE from 201", "routed ACK from 201"});
    transferor.press({"203"});
    target.answer("201");
    transferor.expect({"CONNECTED"});
    server.expect({"200 for INVITE from 201", "routed ACK from 201"});

    transferor.press({"hu"});
    server.expect({"challenged REFER from 201", "202 for REFER from 201", "200 for NOTIFY from 202"});
    transferee.gateway.expect({"session 2: channel 1 ulaw/0 to 127.0.0.1:10302", "session 2: channel 1 on"});
    target.gateway.expect({"session 2: channel 1 ulaw/0 to 127.0.0.1:10202", "session 2: channel 1 on"});
    transferor.expect_free_after(2);

    transferee.press({"hu"});
    server.expect({"200 for BYE from 202"});
    target.expect({"display CALL END"});
    transferee.expect_free_after(2);
    target.expect_free_after(2);
}

} // namespace
} // namespace tipring::test
