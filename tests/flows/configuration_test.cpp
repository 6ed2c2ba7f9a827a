// What the two loaders make of the command line, the configuration store and the environment.
#include "flows/flow.h"
#include "model/app.h"

namespace tipring::test {
namespace {

// Boots the daemon with chosen options, stored keys, host names or environment variables and
// compares what was loaded with what was asked for. Most of the checks go through expect_records,
// which turns the loaded groups, lines, accounts and numbers into one flat list of texts, so that
// order and omissions count as much as values. The others look at the global settings, at the log,
// or at the SIP messages that result. boot only reports success, so its result is asserted, while
// start is used where the test goes on to make calls.
struct Configuration : Flow {
    /// Each group, line, account and number as a text, in the phone's order.
    void expect_records(const texts& patterns, place at = {}) {
        texts found;
        for (const group& each : application().phone.groups) {
            found.emplace_back("group");
            for (const line& line : each.lines)
                found.push_back(format("line %d%s: %s %s %s", line.number, line.t38_enabled ? " t38" : "",
                                       line.gateway.address.c_str(), line.ui.address.value_or("console").c_str(),
                                       line.ui.local_path.c_str()));
            for (const alias& account : each.accounts)
                describe(account, found);
        }
        // The comparison covers the whole list, so a record that should have been dropped fails
        // the test just as a missing one does. A {} in a pattern stands for text that does not
        // matter to the test.
        check_exactly(found, patterns, "records", at);
    }

    static void describe(const alias& account, texts& found) {
        found.push_back(format("account %d: server=%s proxy=%s domain=%s outbound=%s", account.i_id,
                               account.server.c_str(), account.proxy.c_str(), account.home_domain.c_str(),
                               account.s_outbound_proxy.value_or("(none)").c_str()));
        found.push_back(format("expiry=%d mwi=%d waiting=%d forward=%d,%s", account.expiry, account.mwi.expiry,
                               account.call_waiting, account.forward, account.forward_number.c_str()));
        for (const contact& number : account.numbers)
            found.push_back(format("number %d%s: %s,%s,%s,%s,%s", number.index,
                                   &number == account.default_number ? " default" : "", number.dial_digits.c_str(),
                                   number.display_name.c_str(), number.login.c_str(), number.password.c_str(),
                                   number.gw_prefix.c_str()));
    }

    bool boot_from_store(texts keys, const std::string& options = "") {
        return boot({.options = "--syscfg " + options, .store = std::move(keys)});
    }
};

TEST_F(Configuration, CommandLineMakesALineOfEachSocketPair) {
    ASSERT_TRUE(gateway_of(4).start()); // without its handset
    ASSERT_TRUE(boot({.options = "--t38", .lines = 3, .account = "-s 127.0.0.2:5062 -u 201"}));
    expect_records({"group", "line 3: /tmp/mg2 /tmp/.ippui2 /tmp/.ippui_cli2",
                    "line 2 t38: /tmp/mg1 /tmp/.ippui1 /tmp/.ippui_cli1",
                    "line 1 t38: /tmp/mg0 /tmp/.ippui0 /tmp/.ippui_cli0",
                    "account 0: server=127.0.0.2:5062 proxy=127.0.0.2:5062 domain=127.0.0.2 outbound=(none)",
                    "expiry=300 mwi=3600 waiting=1 forward=0,", "number 0 default: 201,,,,"});
}

// A --mg path without a placeholder names one gateway, so there is one line although two pairs are
// running. The first number has a login but no digits and is left out, which makes number 1, from
// --u2, the default. The proxy also serves as the server, as none is given.
TEST_F(Configuration, CommandLineFillsTheAccountAndAFixedPathGivesOneLine) {
    ASSERT_TRUE(boot({.options = "--mg /tmp/mg1 --nowait -e 60 --subscribe-expiry 90 -t 2 -f 777 --domain home.test "
                                 "--obdproxy 127.0.0.3 --u2 202 --n2 Cy --l2 cy --p2 pw --u4 204 --gw-prefix4 9",
                      .lines = 2,
                      .account = "--proxy 127.0.0.2 -l unused"}));
    expect_records({"group", "line 1: /tmp/mg1 /tmp/.ippui0 /tmp/.ippui_cli0",
                    "account 0: server=127.0.0.2 proxy=127.0.0.2 domain=home.test outbound=127.0.0.3",
                    "expiry=60 mwi=90 waiting=0 forward=2,777", "number 1 default: 202,Cy,cy,pw,",
                    "number 3: 204,,,,9"});
}

TEST_F(Configuration, PathPatternIsNeverAFormat) {
    // The path that the pattern below must yield for the first line: the first %d has become 0,
    // while %s, %n and the second %d are kept as plain characters. Passed to a printf function,
    // the pattern would read arguments that do not exist, and %n would write through one.
    standin::handset odd{"/tmp/%s%n0%d", ""};
    ASSERT_TRUE(odd.start());
    ASSERT_TRUE(boot({.options = "--ui /tmp/%s%n%d%d"}));
    EXPECT_EQ(odd.receive(), "RSIP");
}

TEST_F(Configuration, NegativeExpiriesGiveTheDefaults) {
    ASSERT_TRUE(boot({.options = "--mwi 1 -e -1 --subscribe-expiry -5"}));
    peer.respond(peer.expect_request("REGISTER").expect_lines({"Expires: 300"}), 200);
    advance(5s);
    peer.expect_request("SUBSCRIBE").expect_lines({"Expires: 3600"});
}

TEST_F(Configuration, CommandLineWithoutServerWorksPeerToPeer) {
    // Without a server the account takes the address of the network interface, which the store
    // supplies, for its server, proxy, domain and number.
    ASSERT_TRUE(boot({.options = "--p2p", .store = {"@eth0_ip=127.0.0.7"}, .account = ""}));
    expect_records({"group", "line 1{}", "account 0: server=127.0.0.7 proxy=127.0.0.7 domain=127.0.0.7 outbound=(none)",
                    "expiry={}", "number 0 default: 127.0.0.7,P2P,,,"});
    handset.expect_some({"RSIP", "SVRD2"});
    EXPECT_EQ(gi_p2p, P2P_IN_USE);
    // Nothing on the command line asks for this; it comes with working peer to peer.
    EXPECT_TRUE(gi_no_keepalive);
}

TEST_F(Configuration, PeerToPeerInGatewayModeShowsNoLineAsReady) {
    ASSERT_TRUE(boot({.options = "--p2p --gateway 1", .store = {"@eth0_ip=127.0.0.7"}, .account = ""}));
    EXPECT_EQ(gi_p2p, P2P_IN_USE);
    // Gives the text time to arrive, as its absence proves nothing before that.
    advance(1s);
    EXPECT_THAT(handset.take(), testing::Not(testing::Contains("SVRD2")));
}

TEST_F(Configuration, NamesCanBeResolvedOnceWhileLoading) {
    ASSERT_TRUE(boot({.options = "--non-domain -s sip.test:5062 --proxy sip.test --obdproxy edge.test",
                      .hosts = "127.0.0.4 sip.test\n127.0.0.2 edge.test\n"}));
    // The names are replaced by addresses as they are loaded. The server keeps its port 5062, and
    // the domain becomes the bare address as well.
    expect_records({"group", "line 1{}",
                    "account 0: server=127.0.0.4:5062 proxy=127.0.0.4 domain=127.0.0.4 outbound=127.0.0.2", "expiry={}",
                    "number 0{}"});
    peer.expect_request("REGISTER");
}

TEST_F(Configuration, TrunkEntryThatDoesNotResolveDoesNotEndTheList) {
    sip_peer named{"127.0.0.5"}, in_range{"127.0.1.77"}, stranger{"127.0.10.1"};
    start({.lines = 2,
           .arguments = {"--trunk-gw", "gone.test, 127.0.1.X ,,trunk.test"},
           .hosts = "127.0.0.5 trunk.test\n"});
    stranger.invite("201").expect_response(403);
    named.invite("201").expect_response(180);
    in_range.invite("201").expect_response(180);
}

TEST_F(Configuration, TrunkWildcardIsAnyLastPartThatBeginsWithX) {
    sip_peer in_range{"127.0.2.9"}, near_miss{"127.0.3.5"};
    start({.options = "--trunk-gw 127.0.2.xxx,127.0.3.5x"});
    near_miss.invite("201").expect_response(403);
    in_range.invite("201").expect_response(180);
}

// A list that ends up empty still restricts callers. Treating it like a missing option would let
// everybody in.
TEST_F(Configuration, TrunkListOfWhichNothingResolvesAdmitsNobody) {
    start({.options = "--trunk-gw gone.test"});
    peer.invite("201").expect_response(403);
    expect_state(LS_IDLE);
}

TEST_F(Configuration, StoreGivesGroupsInDescendingOrderAndDropsTheIncomplete) {
    ASSERT_TRUE(boot_from_store({"SIP_GROUP_NUM=4", "SIP_LINE1_GROUP=0", "SIP_LINE1_MG=tcp:127.0.0.1",
                                 "SIP_LINE1_UI=/tmp/ui", "SIP_LINE1_UI_CLI=/tmp/cli", stored_account(0, "201"),
                                 stored_account(1, "no-line", 1), stored_account(2, "no-group", 4),
                                 stored_account(19, "219", 3), stored_account(20, "too-many", 3)},
                                "--t38"));
    expect_records({"group", "line 4: /tmp/mg3 /tmp/.ippui3 /tmp/.ippui_cli3", "account 19: {}", "expiry={}",
                    "number 0 default: 219,,user219,secret,", //
                    "group", "line 1 t38: /tmp/mg0 /tmp/.ippui0 /tmp/.ippui_cli0",
                    "line 2 t38: tcp:127.0.0.1 /tmp/ui /tmp/cli", "account 0: {}", "expiry={}",
                    "number 0 default: 201,,user201,secret,"});
}

TEST_F(Configuration, StoreFillsAccountsAndTheirDefaults) {
    // These apply to the accounts that name no server or proxy of their own, such as account 0
    // below.
    texts keys{"SIP_GROUP_NUM=1", "SIP_PROXY=127.0.0.2:5062", "SIP_HOME_DOMAIN=phone.test"};
    const std::vector<texts> accounts = {
        {"DIAL_DIGITS_3=203", "DISPLAY_NAME_3=Cy D", "LOGIN_3=cy", "PASSWD_3=a=b", "GW_PREFIX_3=9", "DIAL_DIGITS_4=204",
         "EXPIRED=", "SUBSCRIBE_EXPIRED=0", "CALL_WAIT="},
        {"DIAL_DIGITS=211", "SERVER=127.0.0.3", "PROXY=127.0.0.4", "HOME_DOMAIN=own.test", "OUTBOUND_PROXY=127.0.0.5",
         "FORWARD_TYPE=3", "FORWARD_NUMBER=777", "EXPIRED=60", "SUBSCRIBE_EXPIRED=90", "DISABLE=yes"},
        {"DIAL_DIGITS=221", "DISABLE=1"},
        {"DIAL_DIGITS=", "SERVER=127.0.0.3"},
        {"DIAL_DIGITS=241", "PROXY=127.0.0.4:5064"},
    };
    // The number is raised in the last statement of the body, so that all keys of one account, its
    // group included, carry the same number.
    for (int id = 0; const texts& account : accounts) {
        for (const std::string& key : account)
            keys.push_back(format("SIP_CONTACT%d_%s", id, key.c_str()));
        keys.push_back(format("SIP_CONTACT%d_GROUP=0", id++));
    }
    ASSERT_TRUE(boot_from_store(keys));
    expect_records({"group", "line 1{}",
                    "account 0: server=127.0.0.2:5062 proxy=127.0.0.2:5062 domain=127.0.0.2 outbound=",
                    "expiry=300 mwi=3600 waiting=0 forward=0,", "number 2 default: 203,Cy D,cy,a=b,9",
                    "number 3: 204,,,,", //
                    "account 1: server=127.0.0.3 proxy=127.0.0.4 domain=own.test outbound=127.0.0.5",
                    "expiry=60 mwi=90 waiting=1 forward=3,777", "number 0 default: 211,,,,",
                    "account 4: server=127.0.0.4:5064 proxy=127.0.0.4:5064 domain=127.0.0.4 outbound=", "expiry={}",
                    "number 0 default: 241,,,,"});
    EXPECT_TRUE(log.contains("no dial digit error!"));
}

TEST_F(Configuration, StoreOverridesSettingsOfTheCommandLine) {
    ASSERT_TRUE(boot_from_store({"SIP_GROUP_NUM=1", stored_account(0, "201"), "SIP_OUTBAND_DTMF_TYPE=2",
                                 "DTMF_PAYLOAD_TYPE=90", "POUND_KEY_AS_DIGIT=", "SIP_VIRTUAL_RB_TONE=1", "SIP_MWI=1",
                                 "VENID=box 2", "SIP_LOCAL_PORT=5070", "SIP_PORTFWD_GW=127.0.0.9"},
                                "--pkey --obddtmf 1 --agent ignored"));
    // The stored type 2 wins over --obddtmf 1, and the empty pound key setting wins over --pkey.
    // Payload type 90 lies below the dynamic range of RTP, which is 96 to 127, and is raised to
    // 96.
    EXPECT_EQ(std::tuple(gi_outband_dtmf_type, gi_dtmf_pt, gi_pound_key_as_digit, gi_virtual_rb_tone),
              std::tuple(DTMF_INFO_RELAY, 96, false, true));
    EXPECT_TRUE(application().phone.message_waiting);
    const wire_message request = peer.expect_request("REGISTER");
    EXPECT_EQ(request.source, "127.0.0.1:5070");
    // The stored name is sent in capitals and replaces the one given with --agent. The Contact
    // shows the forwarding gateway's address, while the request itself still leaves from
    // 127.0.0.1.
    request.expect_lines({"User-Agent: BOX 2", "Contact: <sip:201@127.0.0.9{}"});
}

TEST_F(Configuration, StoredDtmfPayloadTypeStaysOneThatRtpCanCarry) {
    start({.options = "--syscfg",
           .store = {"SIP_GROUP_NUM=1", stored_account(0, "201"), "SIP_OUTBAND_DTMF_TYPE=1", "DTMF_PAYLOAD_TYPE=300"}});
    // 300 does not fit the seven bits that RTP has for the payload type, so it is lowered to 127,
    // the highest one. The media line and the rtpmap line must name the same number.
    dial("555").first.expect_lines({"m=audio 16384 RTP/AVP {} 127", "a=rtpmap:127 telephone-event/8000"});
}

TEST_F(Configuration, SomeStoredKeysSwitchOthersOff) {
    ASSERT_TRUE(
        boot_from_store({"SIP_GROUP_NUM=1", stored_account(0, "201"), "INBAND_DTMF=1", "SIP_OUTBAND_DTMF_TYPE=2",
                         "SIP_STUN_SERVER=127.0.0.3", "SIP_NAT_TRAVERSAL=stun", "VENID=unasked"}));
    // In-band tones win over the relay type 2 that is stored beside them.
    EXPECT_EQ(gi_outband_dtmf_type, DTMF_INBAND);
    EXPECT_NE(peer.expect_request("REGISTER").header("User-Agent"), "UNASKED");
}

TEST_F(Configuration, StoreWithoutUsableAccountWorksPeerToPeer) {
    // The account has digits but neither server nor proxy, so it is logged and dropped. As no
    // account is left, the peer-to-peer one takes its place, with the loopback address because the
    // store names no interface address.
    ASSERT_TRUE(boot_from_store(
        {"SIP_GROUP_NUM=1", "SIP_P2P_ENABLE=1", "SIP_CONTACT0_GROUP=0", "SIP_CONTACT0_DIAL_DIGITS=201"}, "--noalive"));
    EXPECT_TRUE(log.contains("alias proxy or server not  set "));
    expect_records({"group", "line 1{}", "account 0: server=127.0.0.1 proxy=127.0.0.1 domain=127.0.0.1 outbound=(none)",
                    "expiry={}", "number 0 default: 127.0.0.1,P2P,,,"});
    handset.expect_some({"RSIP", "SVRD2"});
    // The --noalive of the command line does not last here, unlike the flag in the peer-to-peer
    // start without a store.
    EXPECT_FALSE(gi_no_keepalive);
}

TEST_F(Configuration, EnvironmentTakesThePlaceOfTheStore) {
    const std::string keys = "SIP_GROUP_NUM=1\n" + stored_account(0, "301");
    for (std::string_view rest = keys; !rest.empty();) {
        // next_field takes the field off the front of rest, so the name has to be read in a
        // statement of its own before the value. As two arguments of one call they could be
        // evaluated in either order.
        const std::string name{next_field(rest, '=')};
        setenv(name.c_str(), std::string{next_field(rest, '\n')}.c_str(), 1);
    }
    // The store holds a different account, 401, so that using it by mistake, or as well, would
    // show in the request or in the count below.
    ASSERT_TRUE(boot({.options = "--envcfg", .store = {"SIP_GROUP_NUM=1", stored_account(1, "401")}}));
    peer.respond(peer.expect_request("REGISTER"), 401, challenge(401));
    peer.expect_request("REGISTER")
        .expect_lines({"To: {}<sip:301@127.0.0.2>"})
        .expect_digest("Authorization", "user301", "secret");
    EXPECT_EQ(application().phone.groups.first()->accounts.count(), 1);
}

} // namespace
} // namespace tipring::test
