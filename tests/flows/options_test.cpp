// The command line and the timer settings of the configuration store.
#include "app/cmdline.h"
#include "control/tables.h"
#include "flows/flow.h"
#include "model/app.h"
#include "rig/files.h"
#include "runtime/syscfg.h"
#include "sip/transaction_timers.h"

namespace tipring::test {
namespace {

using testing::ElementsAre;

// The fixture keeps the split words and the parsed config as members, so both are still there when
// a test looks at them after parse() has returned. Only config is reset between lines. The gi_
// globals are left as parse_cmd leaves them.
struct CommandLine : testing::Test {
    // Splits the line at blanks behind a program name, as a shell would hand it over, and returns
    // what parse_cmd returns. There is no quoting, so a value cannot contain a blank.
    bool parse(std::string_view line) {
        words = {"tipringd"};
        while (!line.empty())
            words.emplace_back(next_field(line, ' '));
        // The pointers are taken in a second pass, once words is complete: a growing vector moves
        // its strings, and a short string keeps its characters inside itself, so earlier pointers
        // would dangle.
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        // The closing null is not counted in argc, just as main() receives it.
        argv.push_back(nullptr);
        config = {};
        return parse_cmd(static_cast<int>(words.size()), argv.data(), config);
    }

    log_capture log;
    texts words;
    cmd_config config;
};

// Each numeric option has its own range and notation. A payload type is taken from 96 to 127, and
// 95 or 128 gives 101 instead. For --tos, 0xb8 is 184 and 0377 is octal, thus 255, whereas --ptime
// reads 030 as decimal 30, which would be 24 in octal.
TEST_F(CommandLine, ConvertsValuesAndReplacesThoseOutOfRange) {
    const struct {
        const char* line;
        // Lambdas without captures convert to this plain function pointer, so a check can look at
        // globals but not at config.
        bool (*holds)();
    } cases[] = {
        {"--dtmf 96", [] { return gi_dtmf_pt == 96; }},
        {"--dtmf=95", [] { return gi_dtmf_pt == 101; }},
        {"--dtmf 127", [] { return gi_dtmf_pt == 127; }},
        {"--dtmf 128", [] { return gi_dtmf_pt == 101; }},
        {"--rereg-inval 1", [] { return gi_register_retry_interval == 1s; }},
        {"--rereg-inval 0", [] { return gi_register_retry_interval == 10s; }},
        {"--auto-idle 1500", [] { return gi_auto_idle == 1500ms; }},
        {"--tos 0xb8", [] { return gi_tos == 184; }},
        {"--tos 0377", [] { return gi_tos == 255; }},
        {"--tos 0x1b8", [] { return gi_tos == 0; }}, // not 0xb8, which is all that a socket would keep of it
        {"--tos -1", [] { return gi_tos == 0; }},
        {"--ptime 030", [] { return gi_ptime == 30; }},
        {"-r 0x10", [] { return gi_disable_route_field; }},
        {"-r 0", [] { return !gi_disable_route_field; }},
        {"--pmode 2", [] { return gi_pmode == 2 && !gi_reg_send_star; }},
        {"--pmode 1", [] { return gi_reg_send_star; }},
        {"--agent=", [] { return !gi_user_agent; }},
        {"--agent x", [] { return gi_user_agent; }},
        {"--gateway 2", [] { return gi_gateway == 2 && gi_p2p == P2P_OFF; }},
        {"--gateway 1", [] { return gi_p2p == P2P_REQUESTED; }},
        {"--mode 1", [] { return line_state_handle == &mode1_line_state_handle; }},
        {"--mode 5", [] { return line_state_handle == &mode5_line_state_handle; }},
        {"--mode 7", [] { return gi_omode == 7 && line_state_handle == &default_line_state_handle; }},
    };
    // The && keeps holds() from judging values left by an earlier line when parse() fails.
    for (const auto& [line, holds] : cases)
        EXPECT_TRUE(parse(line) && holds()) << line;
}

// The last value wins for the option itself, so gi_pmode and gi_gateway end at 2, but what the
// first value switched on stays: gi_reg_send_star is still true and gi_p2p still P2P_REQUESTED.
TEST_F(CommandLine, ValueThatSwitchesAnotherSettingOnLeavesItOnWhenTheOptionComesAgain) {
    ASSERT_TRUE(parse("--pmode 1 --gateway 1 --agent Box --pmode 2 --gateway 2 --agent="));
    EXPECT_EQ(std::tuple(gi_pmode, gi_reg_send_star, gi_gateway, gi_p2p, gi_user_agent, config.agent),
              std::tuple(2, true, 2, P2P_REQUESTED, true, ""));
}

// Unknown options and stray words must not swallow what follows them: -s is still read after -z.
// Both -u and --u1 set the first number, so the later 202 replaces 201.
TEST_F(CommandLine, SkipsWhatItDoesNotKnow) {
    ASSERT_TRUE(parse("--colour blue -z -s sip.test stray --retrieve-disable -u 201 --t38=1 --u1 202"));
    EXPECT_EQ(config.server, "sip.test");
    EXPECT_EQ(config.numbers[0].dial_digits, "202");
    EXPECT_FALSE(gi_t38);
}

TEST_F(CommandLine, NamesTheOptionThatLacksItsArgument) {
    // The option stands last on the line, where no word is left to be its argument. The valid
    // words before it do not save the parse.
    for (const std::string option : {"-s", "--proxy"}) {
        EXPECT_FALSE(parse("stray -u 201 " + option));
        EXPECT_TRUE(log.contains("option " + option + " needs an argument"));
    }
}

// T1 and T2 are stored in milliseconds, the other keys in seconds. The rows try both ends of a
// range and the values just outside: T1 is taken from 200 to 2000, and 199 or 2001 gives 500 ms.
// 4294973 seconds would wrap to 5704 ms in 32 bits and pass for a valid value, so it has to be
// refused.
TEST(TimerSettings, AreTakenWithinTheirRangeAndReplacedOutsideIt) {
    const log_capture log;
    const struct {
        const char* key;
        // A reference, so that the loop below sees the value of the moment and not the one from
        // when the table was built.
        milliseconds& setting;
        std::vector<std::pair<const char*, milliseconds>> values;
    } cases[] = {
        {"RETRANSMIT_T1", retransmit_t1, {{"200", 200ms}, {"", 200ms}, {"199", 500ms}, {"0x7d0", 2s}, {"2001", 500ms}}},
        {"RETRANSMIT_T2", retransmit_t2, {{"2000", 2s}, {"1999", 4s}, {"8000", 8s}, {"8001", 4s}}},
        {"NON_INVITE_TS_EXP", non_invite_ts_exp, {{"2", 2s}, {"1", 32s}, {"180", 180s}, {"181", 32s}, {"010", 8s}}},
        {"INVITE_TS_EXP", invite_ts_exp, {{"5", 5s}, {"4", 180s}, {"360", 360s}, {"361", 180s}, {"4294973", 180s}}},
        {"UNANSWER_EXP", unanswer_exp, {{"", 180s}, {"33", 33s}, {"31", 32s}, {"600", 600s}, {"601", 32s}}},
        {"UNANSWER_FW_EXP", unanswer_fw_exp, {{"5", 5s}, {"4", 30s}, {"600", 600s}, {"601", 30s}}},
        {"CALLEE_UNANSWER_EXP", gi_caller_drop_call_exp, {{"16", 16s}, {"15", 0s}, {"9000", 9000s}, {"soon", 0s}}},
    };
    setenv("TIPRING_SYSCFG", "/tmp/store", 1);
    for (const auto& [key, setting, values] : cases)
        for (const auto& [value, expected] : values) {
            // The file is written anew for each value and holds a single key. The order counts:
            // syscfg_load() has to read it before set_osip_default_value() turns the stored text
            // into timers.
            write_file("/tmp/store", format("%s=%s\n", key, value));
            syscfg_load();
            set_osip_default_value();
            EXPECT_EQ(setting.count(), expected.count()) << key << "=" << value;
        }
}

using Options = Flow;

// The interval starts at T1 and doubles up to T2: 1, 2, 3, 3 seconds, which puts the repeats at 1,
// 3, 6 and 9. The next would be due at 12, but the transaction ends at 10.
TEST_F(Options, StoredTimersPaceRetransmissionsWhateverTheSource) {
    // Set before boot(), as the REGISTER and its repeats start right there.
    peer.show_repeats = true;
    ASSERT_TRUE(boot({.store = {"RETRANSMIT_T1=1000", "RETRANSMIT_T2=3000", "NON_INVITE_TS_EXP=10"}}));
    EXPECT_TRUE(log.contains("t1=1000 t2=3000 iv_ts=-1 non_iv_ts=10000 unanswer_exp=180000"));
    const wire_message first = peer.expect_request("REGISTER");
    // Long enough to reveal a fifth repeat at 12 seconds, had the transaction outlived its limit.
    advance(15s);
    std::vector<int> repeats;
    // Only a copy that is equal byte for byte counts as a repeat. A REGISTER of a new transaction
    // has another branch and is passed over.
    for (const wire_message& message : peer.take())
        if (message.raw == first.raw)
            repeats.push_back(std::chrono::round<seconds>(message.arrival - first.arrival).count());
    EXPECT_THAT(repeats, ElementsAre(1, 3, 6, 9));
}

// Without these settings a closing # is cut off and an inner one becomes %23, as
// NumberIsCutAtItsLastPoundSign in the tests of outgoing calls shows. With both, the # reaches the
// URI as it was typed.
TEST_F(Options, PoundSignCanStayUnescaped) {
    start({.options = "--pkey", .store = {"SIP_MSG_POUND_AS_POUND=1"}});
    EXPECT_EQ(dial("*21#").first.uri(), "sip:*21#@127.0.0.2:5060;transport=udp");
}

TEST_F(Options, ShapeTheSocketAndTheAddressesInMessages) {
    // The peer has to know the port before the phone boots, since the phone no longer listens on
    // 5060.
    peer.daemon = "127.0.0.1:5070";
    ASSERT_TRUE(boot({.options = "--lport 5070 --portfwd 127.0.0.9:15070 --tos 0xb8 --agent Box/1a"}));
    const wire_message request = peer.expect_request("REGISTER");
    // The datagram still leaves from the local port. Only the addresses written into Via and
    // Contact are those of --portfwd.
    EXPECT_EQ(request.source, "127.0.0.1:5070");
    request.expect_lines(
        {"Via: SIP/2.0/UDP 127.0.0.9:15070;{}", "Contact: <sip:201@127.0.0.9:15070{}", "User-Agent: BOX/1A"});
    int tos = 0;
    socklen_t size = sizeof tos;
    // Asks the kernel for the value that the socket really has, which the parsed gi_tos alone
    // would not prove.
    getsockopt(application().phone.socket, IPPROTO_IP, IP_TOS, &tos, &size);
    EXPECT_EQ(tos, 0xb8);
}

TEST_F(Options, RouteLinesCanBeLeftOutThoughTheyStillDecideTheNextHop) {
    sip_peer proxy{"127.0.0.3"};
    start({.options = "-r 1"});
    auto call = dial();
    call.respond(200, {.headers = {"Record-Route: <sip:127.0.0.3;lr>"}});
    EXPECT_FALSE(proxy.expect_request("ACK").has("Route"));
    handset.send("hu");
    const wire_message bye = proxy.expect_request("BYE");
    EXPECT_FALSE(bye.has("Route"));
    proxy.respond(bye, 407, challenge(407));
    EXPECT_FALSE(proxy.expect_request("BYE").expect_digest("Proxy-Authorization", "bob", "secret").has("Route"));
    peer.expect_nothing();
}

} // namespace
} // namespace tipring::test
