// SIPp's stock scenarios, with no server between. It ends with status 0 only if every call went as scripted.
#include "peers/parties.h"

namespace tipring::test {
namespace {

constexpr int calls = 5;

TEST(Sipp, PlacesCallAfterCall) {
    REQUIRE_PEER("sipp");
    adapter ann{201, {"--p2p"}};
    ann.expect({"SVRD"});
    for (int call = 0; call < calls; ++call) {
        process sipp{{"sipp", "-sn", "uac", "-nostdin", "-i", "127.0.0.1", "-m", "1", "-s", "201", "127.0.0.1:5201"}};
        ann.answer("sipp");
        ann.gateway.expect({"ulaw/0 to 127.0.0.1:6000", "channel 1 on"});
        ann.expect({"display CALL END"});
        ann.press({"hu"});
        ann.expect({"idle"});
        ASSERT_EQ(sipp.wait_for_exit(), 0);
    }
    ann.expect_free_after(calls);
}

TEST(Sipp, TakesCallAfterCall) {
    REQUIRE_PEER("sipp");
    process sipp{{"sipp", "-sn", "uas", "-nostdin", "-i", "127.0.0.1", "-p", "5060", "-m", std::to_string(calls)}};
    ASSERT_TRUE(wait_for_port("udp", 5060));
    adapter ann{201, {"--p2p"}};
    ann.expect({"SVRD"});
    for (int call = 0; call < calls; ++call) {
        ann.dial("sip:service@127.0.0.1:5060");
        ann.expect({"wt", "CONNECTED"});
        ann.gateway.expect({"ulaw/0 to 127.0.0.1:6000", "channel 1 on"});
        ann.press({"hu"});
    }
    EXPECT_EQ(sipp.wait_for_exit(), 0);
    ann.expect_free_after(calls);
}

} // namespace
} // namespace tipring::test
