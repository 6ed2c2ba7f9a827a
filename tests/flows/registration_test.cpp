#include "agent/sipmsg/auth.h"
#include "flows/account_flow.h"

namespace tipring::test {
namespace {

using Registration = AccountFlow;

template <class Case>
struct RegistrationCases : AccountFlow, testing::WithParamInterface<Case> {};

TEST_F(Registration, AnswersAChallengeUnderTheSameCallIdAndTag) {
    const auto first = first_register({.options = "--domain example.test"});
    first.expect_head({"REGISTER sip:127.0.0.2 SIP/2.0", "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK{}",
                       "From: \"Bob\" <sip:201@example.test>;tag={}", "To: \"Bob\" <sip:201@example.test>",
                       "Call-ID: {}@127.0.0.1", "CSeq: 2 REGISTER", "Contact: <sip:201@127.0.0.1:5060>;expires=300",
                       "Max-Forwards: 30", "User-Agent: KVR SIP", "Expires: 300", "Content-Length: 0"});
    peer.respond(first, 401, challenge(401));

    const auto second = peer.expect_request("REGISTER");
    second.expect_head({"REGISTER sip:127.0.0.2 SIP/2.0", "Via: {}", "From: " + first.header("From"),
                        "To: " + first.header("To"), "Call-ID: " + first.call_id(), "CSeq: 3 REGISTER",
                        "Contact: <sip:201@127.0.0.1:5060>;expires=300", "Authorization: Digest {}", "Max-Forwards: 30",
                        "User-Agent: KVR SIP", "Expires: 300", "Content-Length: 0"});
    EXPECT_NE(second.header("Via"), first.header("Via"));
    handset.expect_nothing();
    peer.respond(second, 200);

    const auto refresh = register_after(150s).expect_lines(
        {"CSeq: 4 REGISTER", "Call-ID: " + first.call_id(), "Authorization: " + second.header("Authorization")});
    EXPECT_NE(refresh.header("From"), first.header("From"));
    EXPECT_FALSE(log.contains("secret"));
}

struct digest_case {
    int status;
    std::string challenge;
    std::string credentials;
    texts before = {}; // challenges ahead of that one
};

using RegistrationDigest = RegistrationCases<digest_case>;

TEST_P(RegistrationDigest, HasThisForm) {
    const auto& [status, parameters, credentials, before] = GetParam();
    changes challenges = challenge(status, parameters);
    challenges.headers.insert(challenges.headers.begin(), before.begin(), before.end());
    peer.respond(first_register(), status, challenges);
    peer.expect_request("REGISTER").expect_lines({credentials});
}

const std::string bob = R"(Digest username="bob", realm="example.test", nonce="n1", uri="sip:127.0.0.2", )";

const digest_case digest_cases[] = {
    {401, R"(realm="example.test", nonce="n1", qop="other")",
     "Authorization: " + bob + R"(response="edaceb6f36c62435a32f52c3176ee6a7")"},
    {407, R"(realm="example.test", nonce="n1", qop="auth,auth-int", opaque="o", algorithm=MD5)",
     "Proxy-Authorization: " + bob +
         R"(response="fa35ec58ce984ac49db3a1253f687391", algorithm=MD5, cnonce="6553f100", opaque="o", )"
         "qop=auth, nc=00000001"},
    {401, R"(realm="example.test", nonce="n1", qop="auth-int,auth")",
     "Authorization: " + bob +
         R"(response="0896d6638365ee74c1d3aa67634b1452", cnonce="6553f100", qop=auth-int, nc=00000001)"},
    {401, R"(nonce="n1")",
     R"(Authorization: Digest username="bob", realm="", nonce="n1", uri="sip:127.0.0.2", )"
     R"(response="8fed937a4f3dc3e25d32c1e8239c988f")"},
    {401, R"(realm="a\"b", nonce="n\\1", opaque="o\"p")",
     R"(Authorization: Digest username="bob", realm="a\"b", nonce="n\\1", uri="sip:127.0.0.2", )"
     R"(response="3eba5355803dd361d03ecc28308ed355", opaque="o\"p")"},
    {401,
     R"(realm="example.test", nonce="n1", algorithm=MD5)",
     "Authorization: " + bob + R"(response="edaceb6f36c62435a32f52c3176ee6a7", algorithm=MD5)",
     {R"(WWW-Authenticate: Digest realm="example.test", nonce="s1", algorithm=SHA-256)"}},
    {407,
     R"(realm="example.test", nonce="n1")",
     "Proxy-Authorization: " + bob + R"(response="edaceb6f36c62435a32f52c3176ee6a7")",
     {R"(Proxy-Authenticate: Basic realm="example.test")"}},
    {401, R"(realm="example.test", nonce="n1", qop="auth", algorithm=MD5-sess)",
     "Authorization: " + bob +
         R"(response="c37d131cc194fe45f5587ed0256e0287", algorithm=MD5-sess, cnonce="6553f100", qop=auth, nc=00000001)"},
};
INSTANTIATE_TEST_SUITE_P(Each, RegistrationDigest, testing::ValuesIn(digest_cases));

TEST(Unquoted, IsWhatStandsBetweenTheFirstTwoQuotes) {
    const std::pair<std::string, std::string> cases[] = {
        {R"("abc")", "abc"}, {"abc", "abc"}, {R"("abc)", "abc"}, {"", ""}, {R"(x"a b"c"d")", "a b"}, {R"("")", ""},
    };
    for (const auto& [text, unquoted] : cases)
        EXPECT_EQ(unq(text), unquoted) << text;
}

TEST_F(Registration, LoginWithAQuoteOrABackslashIsEscapedAndHashedAsItIs) {
    peer.respond(first_register({.arguments = {"-l", R"(b"o\b)"}}), 401, challenge(401));
    peer.expect_request("REGISTER")
        .expect_lines(
            {R"(Authorization: Digest username="b\"o\\b", realm="example.test", nonce="n1", uri="sip:127.0.0.2", )"
             R"(response="3dca450d48dcf243ee8813fb0f395d0d")"});
}

TEST_F(Registration, WithoutAuthModeEachRefreshWaitsForItsOwnChallenge) {
    peer.respond(first_register({.options = "--auth-mode 0"}), 407, challenge(407));
    const auto second = peer.expect_request("REGISTER").expect_digest("Proxy-Authorization", "bob", "secret");
    peer.respond(second, 401, challenge(401, R"(realm="registrar.test", nonce="r1")")); // and the registrar asks too
    const auto third = register_after(4s).expect_digest("Authorization", "bob", "secret");
    peer.respond(third.expect_lines({"Proxy-Authorization: " + second.header("Proxy-Authorization")}), 200);
    const auto refresh = register_after(150s);
    EXPECT_FALSE(refresh.has("Proxy-Authorization") || refresh.has("Authorization"));
}

// Whatever becomes of the REGISTER that answered a challenge, the next one answers none.
TEST_F(Registration, WithoutAuthModeEachChallengeIsAnsweredOnce) {
    const auto answers_nothing = [](const wire_message& request) {
        EXPECT_FALSE(request.has("Proxy-Authorization") || request.has("Authorization"));
    };
    peer.respond(first_register({.options = "--auth-mode 0"}), 407, challenge(407));
    peer.expect_request("REGISTER").expect_digest("Proxy-Authorization", "bob", "secret");
    time_out();
    const auto retry = register_after(10s);
    answers_nothing(retry);

    peer.respond(retry, 407, challenge(407));
    peer.respond(peer.expect_request("REGISTER").expect_digest("Proxy-Authorization", "bob", "secret"), 423,
                 {.headers = {"Min-Expires: 600"}});
    const auto longer = peer.expect_request("REGISTER").expect_lines({"Expires: 600"});
    answers_nothing(longer);

    peer.respond(longer, 200);
    peer.respond(register_after(300s), 407, challenge(407));
    peer.expect_request("REGISTER").expect_digest("Proxy-Authorization", "bob", "secret");
    handset.send(":logout"); // before that REGISTER is answered
    answers_nothing(peer.expect_request("REGISTER").expect_lines({"Expires: 0"}));
}

TEST_F(Registration, AnswersBothAProxyAndTheRegistrarBehindIt) {
    peer.respond(first_register(), 407, challenge(407));
    const auto second = peer.expect_request("REGISTER").expect_digest("Proxy-Authorization", "bob", "secret");
    peer.respond(second, 401, challenge(401, R"(realm="registrar.test", nonce="r1")"));
    const auto third = register_after(4s)
                           .expect_digest("Authorization", "bob", "secret")
                           .expect_lines({"Proxy-Authorization: " + second.header("Proxy-Authorization")});
    peer.respond(third, 200);

    const auto refresh =
        register_after(150s).expect_lines({"Authorization: " + third.header("Authorization"),
                                           "Proxy-Authorization: " + third.header("Proxy-Authorization")});
    changes both = challenge(401, R"(realm="registrar.test", nonce="r2", stale=true)");
    both.headers.push_back(R"(Proxy-Authenticate: Digest realm="example.test", nonce="n2", stale=true)");
    peer.respond(refresh, 401, both);
    const auto renewed = peer.expect_request("REGISTER")
                             .expect_digest("Authorization", "bob", "secret")
                             .expect_digest("Proxy-Authorization", "bob", "secret");
    EXPECT_EQ(std::pair(renewed.parameter("Authorization", "nonce"), renewed.parameter("Proxy-Authorization", "nonce")),
              std::pair(std::string{"r2"}, std::string{"n2"}));
}

struct grant_case {
    std::string options;
    texts headers;
    seconds refresh;
    std::string next_expiry;
};

using RegistrationGrant = RegistrationCases<grant_case>;

TEST_P(RegistrationGrant, SetsTheRefresh) {
    const grant_case& given = GetParam();
    peer.respond(first_register({.options = given.options}), 200, {.headers = given.headers});
    expect_state(LS_IDLE);
    const auto refresh = register_after(given.refresh);
    EXPECT_EQ(refresh.parameter("Contact", "expires"), given.next_expiry);
    EXPECT_EQ(refresh.header("Expires"), contains(given.options, "exp-mode") ? "" : given.next_expiry);
}

const grant_case grant_cases[] = {
    {"", {"Expires: 3600"}, 1800s, "3600"},
    {"", {"Contact: <sip:201@127.0.0.9:5070>;expires=20, <sip:201@127.0.0.1>;expires=80"}, 40s, "80"},
    {"", {"Contact: <sip:201@127.0.0.9:5060>;expires=3600, <sip:201@127.0.0.1:5060>;expires=80"}, 40s, "80"},
    {"-e 100", {"Contact: <sip:201@127.0.0.1:5070>;expires=20"}, 50s, "100"},
    {"--exp-mode 1", {"Expires: 3600"}, 90s, "300"},
    {"--exp-mode 1", {"Expires: 298"}, 149s, "298"},
    {"", {"Expires: 0"}, 10s, "300"},
    {"--rereg-inval 25", {"Expires: 4294968"}, 25s, "300"},
    {"", {"Expires: 99999999999999999999"}, 10s, "300"},
};
INSTANTIATE_TEST_SUITE_P(Each, RegistrationGrant, testing::ValuesIn(grant_cases));

struct dialect_case {
    std::string options;
    texts registered;
    texts lost;
    texts lifted;
    texts back;
};

using RegistrationDialect = RegistrationCases<dialect_case>;

TEST_P(RegistrationDialect, TellsEveryLineOfGainAndLoss) {
    const dialect_case& told = GetParam();
    peer.respond(first_register({.options = told.options, .lines = 2}), 200);
    handset.expect(told.registered);
    handset_of(2).expect(told.registered);

    register_after(150s);
    time_out();
    handset.expect_nothing(); // one lost refresh is not reported
    register_after(10s);
    time_out();
    handset.expect(told.lost);
    handset_of(2).expect(told.lost);

    handset.send("hd");
    handset.expect(told.lifted);
    peer.respond(register_after(10s), 200);
    handset.expect(told.back);
    expect_state(LS_DIAL);
}

std::string ccp_state(const std::string& name, const std::string& reason = "") {
    return "STATE CCP/1.0\nphone-state: " + name + "\n" + reason + "\n\n";
}

const std::string ccp_login = "INFO CCP/1.0\ninfo-type: REGISTER\nstate: LOGIN\n\n";
const std::string not_login = "reason: NOT LOGIN\n";

const dialect_case dialect_cases[] = {
    {"", {"SVRD0", "SVRD0"}, {"RSIP"}, {"idle", "bz"}, {"SVRD", "dial", "dl", "SVRD0"}},
    {"--oldui", {"LOGIN"}, {"FAIL"}, {"hu"}, {"LOGIN"}},
    {"--newui",
     {ccp_state("IDLE"), ccp_login},
     {ccp_state("IDLE-ERROR")},
     {ccp_state("DIAL-ERROR", not_login)},
     {ccp_state("DIAL"), ccp_login}},
};
INSTANTIATE_TEST_SUITE_P(Each, RegistrationDialect, testing::ValuesIn(dialect_cases));

TEST_F(Registration, CcpInMode2ReportsAFailureInAStateOfItsOwn) {
    first_register({.options = "--newui --mode 2"});
    time_out();
    handset.expect({ccp_state("REGISTRY-FAIL")});
    peer.respond(register_after(10s), 200);
    handset.expect({ccp_state("IDLE"), ccp_login});
}

TEST_F(Registration, ItsLossTakesTheDialToneAndRefusesNumbers) {
    start_registered();
    handset.send("hd");
    drain();
    advance(150s + 32s + 10s + 33s);
    handset.expect({"RSIP", "idle", "bz"});
    handset.send("555");
    handset.expect({"ss", "display NOT REGISTERED", "bz"});
    expect_state(LS_DIAL_ERROR);
}

TEST_F(Registration, SlowsDownUnderRepeatedChallenges) {
    peer.respond(first_register(), 401, challenge(401));
    auto request = peer.expect_request("REGISTER");
    EXPECT_FALSE(log.contains("re-register expire is")); // the first challenge is answered at once
    for (const seconds delay : {4s, 4s, 4s, 4s, 10s, 10s}) {
        const std::string nonce = "n" + std::to_string(request.cseq());
        log.clear();
        peer.respond(request, 401, challenge(401, "realm=\"r\", nonce=\"" + nonce + "\""));
        request = register_after(delay).expect_digest("Authorization", "bob", "secret");
        EXPECT_EQ(request.parameter("Authorization", "nonce"), nonce);
        EXPECT_TRUE(
            log.contains(format("\tre-register expire is %d\n", static_cast<int>(milliseconds{delay}.count()))));
    }
    peer.respond(request, 200);
    peer.respond(register_after(150s), 401, challenge(401));
    peer.expect_request("REGISTER");
}

// The transaction waits 5 s for repeats of the response, and the retry comes 5 s after that.
TEST_F(Registration, IsTriedAgainTenSecondsAfterARefusal) {
    peer.respond(first_register({.options = "--rereg-inval 60"}), 401, challenge(401));
    auto request = peer.expect_request("REGISTER");
    for (const int status : {202, 302, 403, 423, 500, 603, 404}) {
        peer.respond(request, status);
        request = register_after(10s);
        EXPECT_EQ(request.has("Authorization"), status != 404) << status;
    }
    handset.expect_nothing();
    peer.respond(request, 409);
    handset.expect({"LOGOUT"});
    register_after(10s);
}

TEST_F(Registration, CanKeepAConflictFromTheUser) {
    peer.respond(first_register({.options = "--reg_409_ignore"}), 409);
    register_after(10s);
    handset.expect_nothing();
}

TEST_F(Registration, FollowsA423OnlyUpwards) {
    peer.respond(first_register(), 423, {.headers = {"Min-Expires: 600"}});
    auto request = peer.expect_request("REGISTER").expect_lines({"Expires: 600"});
    for (const std::string minimum : {"600", "60", "0", "soon", "99999999999"}) {
        peer.respond(request, 423, {.headers = {"Min-Expires: " + minimum}});
        request = register_after(10s).expect_lines({"Expires: 600"});
    }
    peer.respond(request, 423, expires("800"));
    peer.respond(peer.expect_request("REGISTER"), 200, expires("100"));
    register_after(400s).expect_lines({"Expires: 800"});
}

TEST_F(Registration, PMode1RemovesAllBindingsFirst) {
    const auto first = first_register({.options = "--pmode 1"}).expect_lines({"Contact: *", "Expires: 0"});
    peer.respond(first, 401, challenge(401));
    peer.respond(peer.expect_request("REGISTER").expect_lines({"Contact: <sip:201@127.0.0.1:5060>", "Expires: 300"}),
                 200);
    register_after(150s).expect_lines({"Contact: <sip:201@127.0.0.1:5060>;expires=300"});
}

TEST_F(Registration, AsksTheFirstLineForAMissingLogin) {
    peer.respond(first_register({.options = "--login-logout", .lines = 2, .account = "-s 127.0.0.2 -u 201"}), 401,
                 challenge(401));
    handset_of(2).expect({"AUTH"});
    handset.expect_nothing();
    EXPECT_FALSE(register_after(120s).has("Authorization"));
}

TEST_F(Registration, ReportsEveryThirdRefusalOfALogin) {
    auto request = first_register({.options = "--pmode 2"});
    for (const bool challenged : {false, true}) {
        for (int refusal = 0; refusal < 3; ++refusal) {
            handset.expect_nothing();
            if (challenged) {
                peer.respond(request, 401, challenge(401));
                request = peer.expect_request("REGISTER");
            }
            peer.respond(request, 403);
            request = register_after(10s);
        }
        handset.expect({challenged ? "REAUTH" : "ERRID"});
    }
}

TEST_F(Registration, SetsTheClockFromAReadableDateWithoutMovingTheRefresh) {
    peer.respond(first_register({.options = "--update-systime"}), 200, {.headers = {"Date: yesterday"}});
    EXPECT_EQ(wall_seconds(), virtual_epoch);
    for (const std::string date : {"Sat, 13 Nov 2010 23:29:00 GMT", "Sat,  13  Nov  2010  23:29:00 GMT"}) {
        peer.respond(register_after(150s), 200, {.headers = {"Date: " + date}});
        EXPECT_EQ(wall_seconds(), 1'289'690'940);
    }
}

TEST_F(Registration, LeavesTheClockAloneUnlessAsked) {
    peer.respond(first_register(), 200, {.headers = {"Date: Sat, 13 Nov 2010 23:29:00 GMT"}});
    EXPECT_EQ(wall_seconds(), virtual_epoch);
}

TEST_F(Registration, IsRenewedAtOnceWhenAnInviteGetsNoAnswer) {
    start_registered();
    advance(1s);
    dial();
    register_after(32s);
}

TEST_F(Registration, RetransmitsByTheConfiguredTimers) {
    peer.show_repeats = true;
    auto request = first_register({.store = {"RETRANSMIT_T1=200", "RETRANSMIT_T2=2000", "NON_INVITE_TS_EXP=9"}});
    for (const milliseconds interval : {200ms, 400ms, 800ms, 1600ms, 2000ms, 2000ms})
        EXPECT_EQ(register_after(interval).raw, request.raw);
    peer.show_repeats = false;

    request = register_after(2s + 10s).expect_lines({"CSeq: 3 REGISTER"});
    peer.show_repeats = true;
    peer.respond(request, 100);
    for (const milliseconds interval : {4s, 4s})
        EXPECT_EQ(register_after(interval).raw, request.raw);
    register_after(1s + 10s).expect_lines({"CSeq: 4 REGISTER"});
}

} // namespace
} // namespace tipring::test
