/*
 * Plays one or two registrars against the daemon and checks what they receive and which texts the
 * handsets show, through failover, several servers or numbers, logout and login. Time is virtual,
 * so the tests step straight to a refresh or a timeout. What a peer receives stays queued until a
 * test takes it, so expected requests have to be taken before expect_nothing. Repeated datagrams
 * are not shown and do not disturb it.
 */
#include "flows/account_flow.h"

namespace tipring::test {
namespace {

struct SeveralAccounts : AccountFlow {
    sip_peer second{"127.0.0.3"};
};

// The primary stays silent for 32 s, the 64 times T1 after which SIP gives up such a request, and
// only then is the backup asked. The primary's return 10 s later ends the backup's registration
// with Expires: 0. The refresh after 150 s, half of 300, goes unanswered and brings the backup in
// again.
TEST_F(SeveralAccounts, TheBackupStandsInUntilThePrimaryIsBack) {
    first_register(two_servers("--backup_svr"));
    second.respond(request_after(32s, "REGISTER", second).expect_lines({"To: <sip:301@127.0.0.3>"}), 200);
    handset.expect({"SVRD1", "SVRD1"});

    peer.respond(register_after(10s), 200);
    handset.expect({"SVRD0", "SVRD0"});
    second.respond(second.expect_request("REGISTER").expect_lines({"Expires: 0"}), 200);
    handset.expect({"logout"});
    expect_state(LS_IDLE);

    register_after(150s);
    request_after(32s, "REGISTER", second).expect_lines({"Expires: 300"});
    handset.expect_nothing();
    time_out();
    handset.expect({"RSIP"});
}

TEST_F(SeveralAccounts, ABackupThatDoesNotAnswerIsLeftAloneOnceThePrimaryDoes) {
    first_register(two_servers("--pmode 2"));
    request_after(32s, "REGISTER", second);
    const auto retry = register_after(10s);
    // The backup's REGISTER goes out at 32 s and is lost at 64 s; the primary's retry goes out at
    // 42 s and would be lost at 74 s. The answer at 65 s falls between the two.
    advance(23s);
    peer.respond(retry, 200);
    advance(100s);
    second.expect_nothing();
}

// The primary is back while the backup's REGISTER still waits: that one is given up, so its end tells the lines
// nothing and starts no retries.
TEST_F(SeveralAccounts, ABackupStillRegisteringIsGivenUpWhenThePrimaryIsBack) {
    first_register(two_servers("--backup_svr"));
    request_after(32s, "REGISTER", second);
    peer.respond(register_after(10s), 200);
    handset.expect({"SVRD0", "SVRD0"});
    // From 42 s this passes 64 s, when the abandoned REGISTER would have timed out, but ends
    // before the primary's refresh at 192 s.
    advance(100s);
    second.expect_nothing();
    handset.expect_nothing();
    expect_state(LS_IDLE);
}

TEST_F(SeveralAccounts, ABackupWithoutRegistrationCarriesCallsAtOnce) {
    first_register(two_servers("--backup_svr", 0, "SIP_CONTACT1_EXPIRED=0"));
    time_out();
    handset.expect({"SVRD1"});
    handset.send("hd");
    handset.send("555");
    second.expect_invite().answer(486);
    peer.respond(register_after(10s), 200);
    // No Expires: 0 follows, as the backup had no registration to end.
    second.expect_nothing();
}

TEST_F(SeveralAccounts, WithoutAnOptionOnlyTheFirstRegisters) {
    first_register(two_servers(""));
    advance(100s);
    second.expect_nothing();
}

TEST_F(SeveralAccounts, WithMulSvrTheLineIsUpWhileAnyServerIs) {
    ASSERT_TRUE(boot(two_servers("--mul-svr", 2)));
    handset.expect({"RSIP", "RSIP2", "RSIP3"});
    second.respond(second.expect_request("REGISTER"), 200, expires("100"));
    handset.expect({"SVRD3", "SVRD3"});
    peer.respond(peer.expect_request("REGISTER"), 200, expires("40"));
    handset.expect({"SVRD2", "SVRD2"});

    // The expiry of 40 s brings a refresh at 20 s, which is lost at 52 s. The other server's
    // refresh, at 50 s for an expiry of 100 s, is still open at 53 s, so no RSIP comes yet.
    advance(20s + 33s);
    handset.expect({"RSIP2"});
    // Now at 83 s, the second server's refresh has been lost too, at 82 s, and the line goes down
    // with its last server.
    advance(30s);
    handset.expect({"RSIP3", "RSIP"});
}

TEST_F(SeveralAccounts, WithMulNumEachNumberHasItsOwnCredentialsAndTexts) {
    ASSERT_TRUE(boot(two_numbers("--mul-num")));
    handset.expect({"RSIP", "RSIP2", "RSIP3"});
    const auto one = peer.expect_request("REGISTER");
    const auto two = peer.expect_request("REGISTER").expect_lines({"To: <sip:202@127.0.0.2>", "CSeq: 2 REGISTER"});
    EXPECT_NE(one.call_id(), two.call_id());

    // Only the second number is answered. The first one's REGISTER stays open, so that time_out
    // can bring RSIP2 and RSIP for it.
    peer.respond(two, 401, challenge(401));
    peer.respond(peer.expect_request("REGISTER").expect_digest("Authorization", "cy", "other"), 200);
    peer.expect_nothing();
    handset.expect({"SVRD0", "SVRD3"});
    time_out();
    handset.expect({"RSIP2", "RSIP"});
}

// "RSIP%d" says that a registration starts; a login after a logout starts none.
TEST_F(SeveralAccounts, WithMulSvrSayOnlyOnceThatTheyStartRegistering) {
    second.answers["REGISTER"] = 200;
    start(two_servers("--mul-svr", 2));
    handset.send(":logout");
    handset.expect({"logout", "logout"});
    handset.send(":login");
    handset.expect({"login", "SVRD2", "SVRD2", "SVRD2", "SVRD3"});
}

TEST_F(SeveralAccounts, WithMulNumSayOnlyOnceThatTheyStartRegistering) {
    start(two_numbers("--mul-num"));
    handset.send(":logout");
    handset.expect({"logout", "logout"});
    handset.send(":login");
    handset.expect({"login", "SVRD0", "SVRD2", "SVRD0", "SVRD3"});
}

TEST_F(SeveralAccounts, GroupsRegisterAndLogOutApart) {
    start({.options = "--syscfg",
           .store = {"SIP_GROUP_NUM=2", stored_account(0, "201"), stored_account(1, "301", 1, "127.0.0.3")},
           .lines = 2});
    expect_state(LS_IDLE_ERROR, 2);
    second.respond(second.expect_request("REGISTER"), 200);
    handset.send(":logout");
    handset.expect({"logout"});
    handset_of(2).expect({"SVRD1", "SVRD1"});
    second.expect_nothing();
}

using Logout = AccountFlow;

TEST_F(Logout, EndsTheRegistrationUntilTheLogin) {
    start_registered();
    handset.send(":logout");
    const auto request = peer.expect_request("REGISTER");
    peer.respond(request.expect_lines({"Contact: <sip:201@127.0.0.1:5060>;expires=0", "Expires: 0"}), 401,
                 challenge(401));
    peer.respond(peer.expect_request("REGISTER").expect_lines({"Expires: 0", "Authorization: {}"}), 200);
    handset.expect({"logout"});

    handset.send("hd");
    // Longer than the 300 s of a registration, so a refresh or a new attempt would show.
    advance(400s);
    peer.expect_nothing();
    handset.send(":login");
    handset.expect({"login"});
    peer.respond(peer.expect_request("REGISTER").expect_lines({"Expires: 300"}), 200);
    handset.expect({"SVRD0", "SVRD0"});
}

TEST_F(Logout, OfSeveralNumbersEndsLoggedOut) {
    start(two_numbers(""));
    handset.send(":logout");
    handset.expect({"logout", "logout"});
    // Requests answered through this map are not shown, so expect_nothing would not notice a
    // REGISTER sent after the logout.
    peer.answers.clear();
    advance(400s);
    peer.expect_nothing();
}

TEST_F(Logout, InExpiryModeIsAskedForInTheContactAlone) {
    start_registered({.options = "--exp-mode 1"});
    handset.send(":logout");
    const auto request = peer.expect_request("REGISTER").expect_lines({"Contact: <sip:201@127.0.0.1:5060>;expires=0"});
    EXPECT_FALSE(request.has("Expires"));
}

TEST_F(Logout, InCcpIsConfirmedWithLogin) {
    start({.options = "--newui"});
    handset.send(":logout");
    handset.expect({"STATE CCP/1.0\nphone-state: LOGOUT\n\n\n", "INFO CCP/1.0\ninfo-type: REGISTER\nstate: LOGIN\n\n"});
    handset.send(":login");
    handset.expect_some({"login", "STATE CCP/1.0\nphone-state: IDLE-ERROR\n\n\n"});
    expect_state(LS_IDLE);
}

TEST_F(Logout, ThatIsUnansweredOrRefusedEndsLoggedOutToo) {
    start(two_numbers("--oldui"));
    peer.answers.clear();
    handset.send(":logout");
    peer.respond(peer.expect_request("REGISTER"), 403);
    // Taken but left without an answer: one number's logout is refused, the other's times out.
    peer.expect_request("REGISTER");
    advance(400s);
    handset.expect({"LOGOUT", "LOGOUT"});
    peer.expect_nothing();
}

TEST_F(Logout, OvertakenByALoginEndsRegistered) {
    start_registered();
    handset.send(":logout");
    const auto leaving = peer.expect_request("REGISTER");
    handset.send(":login");
    const auto returning = peer.expect_request("REGISTER").expect_lines({"Expires: 300"});
    // The late 200 to the logout must neither show "logout" nor end the registration that the
    // login has begun.
    peer.respond(leaving, 200);
    peer.respond(returning, 200);
    handset.expect({"login", "SVRD0", "SVRD0"});
    register_after(150s).expect_lines({"Expires: 300"});
}

TEST_F(Logout, IsNotUndoneByTheAnswerToARefresh) {
    start_registered();
    const auto refresh = register_after(150s);
    handset.send(":logout");
    // This 200 confirms a registration, but the logout was asked for after the refresh had gone
    // out, so no SVRD0 may follow.
    peer.respond(refresh, 200);
    handset.expect_nothing();
    peer.respond(peer.expect_request("REGISTER"), 200);
    handset.expect({"logout"});
}

using NeverRegisters = AccountFlow;

TEST_F(NeverRegisters, StaysUsableAfterAnInviteTimeOutAndALogin) {
    ASSERT_TRUE(boot({.options = "-e 0"}));
    handset.expect({"RSIP", "SVRD", "SVRD0"});
    handset.send("MSG 555\nhello");
    const auto message = peer.expect_request("MESSAGE");
    // Nine digits fit an int, and the Call-ID has to begin with a number above zero even though no
    // REGISTER was sent.
    EXPECT_GT(to_int(message.call_id().substr(0, 9)), 0) << message.call_id();
    peer.respond(message, 200);

    advance(1s);
    auto unanswered = dial();
    time_out();
    unanswered.accept("CANCEL");
    handset.send("hu");
    peer.expect_nothing();
    dial().answer(486);
    handset.send("hu");

    // A logout sends its REGISTER even here, while the login after it sends none and still leaves
    // the line idle.
    handset.send(":logout");
    peer.respond(peer.expect_request("REGISTER").expect_lines({"Expires: 0"}), 200);
    handset.send(":login");
    expect_state(LS_IDLE);
    peer.expect_nothing();
    dial();
}

TEST_F(NeverRegisters, PeerToPeerStaysUsableToo) {
    start({.account = "--p2p"});
    dial("127.0.0.2");
    time_out();
    handset.send("hu");
    handset.send(":logout");
    expect_state(LS_LOGOUT);
    handset.send(":login");
    expect_state(LS_IDLE);
    dial("127.0.0.2");
}

TEST_F(NeverRegisters, WithMulNumALoginNamesEachNumberBeforeTheLinesAreUp) {
    ASSERT_TRUE(boot({.options = "-e 0 --mul-num --u2 202 --u3 203", .lines = 2}));
    drain();
    handset.send(":logout");
    for (int number = 0; number < 3; ++number)
        peer.respond(peer.expect_request("REGISTER").expect_lines({"Expires: 0"}), 200);
    drain();
    handset.send(":login");
    advance(10ms);
    // The numbers are named before SVRD0 reports the line up. "login" goes only to the handset
    // that asked for it.
    handset.expect({"SVRD2", "SVRD3", "SVRD4", "login", "SVRD0"});
    handset_of(2).expect({"SVRD2", "SVRD3", "SVRD4", "SVRD0"});
    expect_state(LS_IDLE, 2);
    peer.expect_nothing();
}

TEST_F(NeverRegisters, AmongSeveralServersIsUpAtOnce) {
    ASSERT_TRUE(boot(two_servers("--mul-svr", 2, "SIP_CONTACT3_EXPIRED=0")));
    // The server that does not register reports SVRD3 in place of RSIP3, with no REGISTER answered
    // yet.
    handset.expect({"RSIP", "RSIP2", "SVRD3", "SVRD3"});
}

} // namespace
} // namespace tipring::test
