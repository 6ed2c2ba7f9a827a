// A line's link to its user interface: the three kinds of it, readers that lag or are gone, and the commands.
#include "app/loop.h"
#include "control/ccp.h"
#include "flows/flow.h"
#include "model/app.h"
#include "model/ui.h"
#include "rig/files.h"

#include <unistd.h>

namespace tipring::test {
namespace {

using namespace std::string_literals;

struct dialect_bytes {
    const char* name;
    const char* option;
    texts datagrams; // from start-up until the line is registered
};

// The s suffix keeps the closing \0 in the string, so "SVRD0\0"s is six bytes long. Without it the
// conversion from a C string would stop at the NUL, and the table could not tell a datagram that
// has one from the greeting that lacks it.
const dialect_bytes dialects[] = {
    {"Default", "", {"RSIP", "SVRD0\0"s, "SVRD0\0"s}},
    {"Old", "--oldui", {"LOGIN\0"s}},
    {"Ccp",
     "--newui",
     {"STATE CCP/1.0\nphone-state: START-IN-PROGRESS\n", "STATE CCP/1.0\nphone-state: IDLE\n\n\n\0"s,
      "INFO CCP/1.0\ninfo-type: REGISTER\nstate: LOGIN\n\n\0"s}},
};

struct UiBytes : Flow, testing::WithParamInterface<dialect_bytes> {};

TEST_P(UiBytes, OnlyTheGreetingLacksItsNul) {
    // The datagrams have to stay in the socket for the loop below, which compares them byte for
    // byte, NUL included.
    handset.deaf = true;
    start({.options = GetParam().option});
    texts got;
    while (const auto datagram = handset.receive_datagram())
        got.push_back(*datagram);
    EXPECT_EQ(got, GetParam().datagrams);
}

INSTANTIATE_TEST_SUITE_P(, UiBytes, testing::ValuesIn(dialects), [](const auto& each) { return each.param.name; });

struct UiLink : Flow {
    // Hands over the whole batch before settle(), so count is also the size of the backlog that a
    // test puts on the link.
    void say_numbers(int count) {
        for (int i = 0; i < count; ++i)
            line_ui_cmd(line_at(), std::to_string(i));
        settle();
    }

    static texts numbers(std::size_t count) {
        texts all;
        while (all.size() < count)
            all.push_back(std::to_string(all.size()));
        return all;
    }

    /// How often the loop waits while this time passes.
    static int waits_in(seconds time) {
        int waits = 0;
        // A loop that wakes again and again without work shows up here as a high count.
        const pump counting{[&] { ++waits; }};
        advance(time);
        return waits;
    }
};

TEST_F(UiLink, WorksOverUdpAlsoAfterThePeerWasAway) {
    standin::handset remote{"127.0.0.5:7000", ""};
    ASSERT_TRUE(remote.start());
    start({.options = "--no-ui --ui 127.0.0.5:7000 --mg /tmp/mg0"});
    EXPECT_EQ(remote.receive_datagram(), "RSIP");
    EXPECT_EQ(remote.receive_datagram(), "SVRD0\0"s);

    // Empties the socket of start-up texts, so that the checks after the restart see what was sent
    // later.
    while (remote.receive()) {
    }
    remote.stop();
    say_numbers(3);
    // The refused texts must not keep the loop busy: 50 waits in 5 s would be ten a second.
    EXPECT_LT(waits_in(5s), 50);
    ASSERT_TRUE(remote.start());
    ASSERT_TRUE(remote.send("hd"));
    expect_state(LS_DIAL);
    // The first text after the restart is the answer to "hd"; the numbers 0 to 2, sent while the
    // port was closed, do not turn up before it.
    EXPECT_EQ(remote.receive(), "dial");
    EXPECT_EQ(remote.receive(), "dl");
}

TEST_F(UiLink, UdpPeerThatIsBackGetsTheTextThatFollowsARefusedOne) {
    standin::handset remote{"127.0.0.5:7000", ""};
    ASSERT_TRUE(remote.start());
    start({.options = "--no-ui --ui 127.0.0.5:7000 --mg /tmp/mg0"});
    while (remote.receive()) {
    }
    remote.stop();
    // UDP reports a refused datagram on a later call on the same socket. The error met after
    // "lost" therefore says nothing about "kept", which must still go out.
    line_ui_cmd(line_at(), "lost");
    line_ui_cmd(line_at(), "kept");
    // This turn has to run while the port is still closed, or nothing would be refused; settle()
    // follows once the peer is back.
    app_turn(application(), 0ms);
    ASSERT_TRUE(remote.start());
    settle();
    EXPECT_EQ(remote.receive(), "kept");
    EXPECT_TRUE(log.contains("an earlier text was refused:Connection refused") && !log.contains("send error"));
}

TEST_F(UiLink, SlowReaderLosesNothing) {
    start();
    handset.deaf = true;
    say_numbers(900);
    texts got;
    // Each round takes what has arrived after another 300 ms. The limit on rounds turns a lost
    // text into a failed comparison instead of an endless loop.
    for (int round = 0; round < 900 && got.size() < 900; ++round) {
        advance(300ms);
        while (const auto text = handset.receive())
            got.push_back(*text);
    }
    EXPECT_EQ(got, numbers(900));
}

TEST_F(UiLink, FrozenReaderHoldsUpNobodyAndLosesOnlyTheNewest) {
    start({.lines = 2});
    handset.deaf = true;
    say_numbers(1000);
    EXPECT_FALSE(log.contains("dropped"));
    // The first 1000 texts fit and the second 1000 do not, so the limit of the backlog lies
    // somewhere between 1000 and 2000.
    say_numbers(1000);
    EXPECT_TRUE(log.contains("is full, datagram dropped"));
    EXPECT_LT(waits_in(20s), 200);

    // The second line must still ring and report to its own handset while the first one's reader
    // is stuck.
    auto call = peer.invite("201");
    call.expect_response(180);
    handset_of(2).expect_some({"rg1"});

    handset.deaf = false;
    advance(10s);
    texts got = handset.take();
    EXPECT_LT(got.size(), 2000u);
    // The first 1000 must be there in order, which shows that later texts were the ones dropped.
    // Had fewer arrived, resize() would add empty strings and the comparison would fail.
    got.resize(1000);
    EXPECT_EQ(got, numbers(1000));
}

TEST_F(UiLink, ReaderThatIsRestartedGetsOnlyWhatFollows) {
    start();
    handset.deaf = true;
    say_numbers(1000);
    // Stopping the handset takes its socket path away, so the waiting texts now meet a missing
    // file instead of a full socket.
    handset.stop();
    advance(2s);
    EXPECT_TRUE(log.contains("send error:No such file or directory"));
    ASSERT_TRUE(handset.start());
    while (handset.receive()) {
    }
    handset.deaf = false;
    handset.send("hd");
    handset.expect({"dial", "dl"});
}

TEST_F(UiLink, LineWithoutASocketLeavesTheDaemonRunning) {
    // The folder does not exist, so the socket of SIP_LINE1 cannot be created. Its account 202
    // must ring all the same, and the other line must be able to call.
    start({.options = "--syscfg",
           .store = {"SIP_GROUP_NUM=2", "SIP_LINE1_UI_CLI=/tmp/no/folder", stored_account(0, "201"),
                     stored_account(1, "202", 1)},
           .lines = 2});
    EXPECT_TRUE(log.contains("socket create error!"));
    peer.invite("202").expect_response(180);
    outgoing_call();
}

TEST_F(UiLink, LineWithoutASocketLeavesTheOtherLinesOfItsGroupLinked) {
    start(
        {.options = "--syscfg",
         .store = {"SIP_GROUP_NUM=1", "SIP_LINE0_UI_CLI=/tmp/no/folder", "SIP_LINE1_GROUP=0", stored_account(0, "201")},
         .lines = 2});
    EXPECT_TRUE(log.contains("socket create error!"));
    outgoing_call("555", 2);
}

TEST_F(UiLink, PathThatDoesNotFitASocketAddressNamesNoOtherFile) {
    // Both paths are 5 + 102 = 107 characters long, which with the NUL exactly fills the 108 bytes
    // of sun_path on Linux. With "-cli" or "-ui" added they no longer fit, and a path cut to size
    // would name this very file or socket.
    const std::string file = "/tmp/" + std::string(102, 'f'), socket = "/tmp/" + std::string(102, 's');
    write_file(file, "kept");
    standin::handset other{socket, ""};
    ASSERT_TRUE(other.start());
    start({.options = "--syscfg",
           .store = {"SIP_GROUP_NUM=2", "SIP_LINE0_UI_CLI=" + file + "-cli", "SIP_LINE1_UI=" + socket + "-ui",
                     stored_account(0, "201"), stored_account(1, "202", 1)},
           .lines = 2});
    EXPECT_EQ(read_file(file), "kept");
    EXPECT_FALSE(other.receive());
}

struct Console : UiLink {
    Console() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        keyboard = unique_fd{ends[1]};
        // Standard input keeps the duplicate, while the temporary closes the original read end at
        // the end of this statement. This has to come before start(), so that the daemon finds the
        // pipe as its keyboard.
        dup2(unique_fd{ends[0]}.get(), STDIN_FILENO);
        start({.options = "--no-ui --mg /tmp/mg0"});
    }

    void type(std::string_view text) {
        EXPECT_EQ(write(keyboard.get(), text.data(), text.size()), std::ssize(text));
        settle();
    }

    unique_fd keyboard;
};

TEST_F(Console, TakesLinesHoweverTheyArriveAndPrintsTextsInCyan) {
    // Three whole lines and the beginning of a fourth: "55" must wait for its line end, and the
    // "5\n" typed below completes it to 555.
    type("hd\nhu\nhd\n55");
    EXPECT_TRUE(log.contains("\033[1;36mdial\n\033[m\033[1;36mdl\n\033[m\033[1;36mss\n\033[m\033[1;36midle\n\033[m"));
    EXPECT_FALSE(log.contains("RSIP"));
    expect_state(LS_DIAL);
    type("5\n");
    peer.expect_invite().first.expect_lines({"INVITE sip:555@{}"});
    handset.expect_nothing();
}

TEST_F(Console, LinesThatArriveTogetherActAsIfTypedOneByOne) {
    type("hd\n555\n");
    peer.expect_invite();
    type("hf\nhu\n"); // the flash asks for fresh dial tone, which must come before the hang-up, not after it
    expect_state(LS_IDLE);
}

TEST_F(Console, EndOfInputLeavesTheLoopAtRest) {
    // The text and the end of input belong to one step. The last "hd" has no line end, yet it must
    // still act: after "hu" alone the line would not be in LS_DIAL.
    at_once([&] {
        type("hd\nhu\nhd");
        keyboard = {};
    });
    expect_state(LS_DIAL);
    // A pipe whose writer is gone stays ready to read, so a loop that went on watching it would
    // never come to rest.
    EXPECT_LT(waits_in(5s), 50);
    peer.request("OPTIONS", "201").expect_response(200);
}

using UiCommands = Flow;

TEST_F(UiCommands, BareAndUnwantedOnesAreNeverDialled) {
    start();
    // The handset is off the hook first, because that is when a text that is no command could be
    // taken for a number.
    handset.send("hd");
    handset.drain();
    // "\0digits"s starts with a NUL and is thus empty when read as a C string, though its length
    // is not zero.
    for (const std::string& command : {""s, "\0digits"s, "ssack"s, "mdebug 1"s, "ced"s, "DISPATCH"s, "DISPATCH 1"s,
                                       "MSG"s, "MSG #"s, "NTF"s, "RPID"s, "PNUM"s, "dtmf"s, "hdx"s, ":login"s, "HW F"s})
        handset.send(command);
    expect_nothing();
    // The printf conversions must pass as plain text. The display they cause also proves that the
    // line was still listening during the silence before.
    handset.send("%s%n");
    handset.expect_some({"display {}"});
}

TEST_F(UiCommands, RejectCodeCountsFrom400To699) {
    // The edges 400 and 699 are taken, and anything else falls back to 486. The last number is
    // 2^32 + 603, which would pass as 603 if it were cut to 32 bits.
    const std::pair<const char*, int> cases[] = {
        {"hu 400", 400}, {"hu 699\n", 699}, {"hu", 486},    {"hu 399", 486},        {"hu 700", 486},
        {"hu 200", 486}, {"hu -404", 486},  {"hu603", 486}, {"hu 4294967899", 486},
    };
    start();
    for (const auto& [command, status] : cases) {
        SCOPED_TRACE(command);
        auto call = peer.invite("201");
        handset.send(command);
        call.expect_response(status);
        call.ack();
    }
}

TEST_F(UiCommands, SelectorsAndCallIdsAreReadFromTheirPositions) {
    // The digit right behind the command is the selector, and the call id follows the blank. An
    // unfit selector such as 9 gives 0 and drops the id too, and the three characters of "abc" are
    // too few for an id. As one line takes the rows in turn, ":retrieve" after "hf1 abc" also
    // shows that the old selector 1 is not kept.
    const std::tuple<const char*, int, const char*> cases[] = {
        {"hf2 abcd", 2, "abcd"}, {"hf9 abcd", 0, ""},  {":retrieve4 id@host", 4, "id@host"},
        {"hf1 abc", 1, ""},      {":retrieve", 0, ""}, {"hd abcd", 0, "abcd"},
    };
    ASSERT_TRUE(boot({.options = "--console-phone"}));
    for (const auto& [command, selector, call_id] : cases) {
        handset.send(command);
        EXPECT_EQ(std::pair(line_at().pending_selector, line_at().chosen_call_id),
                  std::pair(selector, std::string{call_id}))
            << command;
    }
}

TEST_F(UiCommands, LineEndsNeverReachASipHeader) {
    start({.options = "--cid-fw-mode 1"});
    // Line ends come raw and as %0d%0a, in message texts, numbers, identities, dialled digits,
    // URIs and display names. "Evil" at the start of a line in a sent message would mean that one
    // got through.
    for (const char* command : {"MSG 555\rEvil: 1\nbody",
                                "NTF 555\r\nEvil:1 7",
                                "NTF 555 7\r\nEvil: 1",
                                "PNUM 7\r\nEvil: 1\n",
                                "hd",
                                "555",
                                "hu",
                                "RPID 7\r\nEvil: 1\n",
                                "hd",
                                "555",
                                "hu",
                                "hd",
                                "555\r\nEvil: 1",
                                "hu",
                                "hd",
                                "sip:5%0d%0aEvil:1@127.0.0.2",
                                "hu",
                                "hd",
                                "<sip:555@127.0.0.2?Subject=a%0d%0aEvil:1>",
                                "hu",
                                "hd",
                                "\"a\r\nEvil: 1\" <sip:555@127.0.0.2>"})
        handset.send(command);
    const auto sent = peer.take();
    // Without enough messages the check below would pass for lack of anything to look at.
    EXPECT_GE(sent.size(), 5u);
    for (const wire_message& message : sent)
        EXPECT_FALSE(contains(message.raw, "\nEvil") || contains(message.raw, "\rEvil")) << message.raw;
}

TEST_F(UiCommands, CallerNumberServesOneCallAndIdentityLosesItsLineEnd) {
    start();
    handset.send("PNUM 777\n");
    handset.send("RPID 888\n");
    auto first = dial();
    first.first.expect_lines({"From: {}<sip:777@{}", "Remote-Party-ID: \"888\" <sip:888@{}"});
    first.answer(486);
    handset.send("hu");
    // The bare command takes the identity back before the second call. The caller number needs no
    // such step, as the first call has used it up and 201 returns.
    handset.send("RPID");
    EXPECT_FALSE(dial().first.expect_lines({"From: {}<sip:201@{}"}).has("Remote-Party-ID"));
}

TEST_F(UiCommands, DtmfMutingGoesToTheCurrentCallsSession) {
    start();
    outgoing_call();
    // The two spellings are different commands: the first sets dtmfstart to "1", the second to
    // "0".
    handset.send("dtmfmute");
    handset.send("dtmf mute");
    gateway.expect({"session 1: dtmfstart = \"1\"", "session 1: dtmfstart = \"0\""});
}

TEST_F(UiCommands, CcpReportsAStateWithoutANameAsUnknown) {
    start({.options = "--newui"});
    handset.send("HWF");
    handset.expect({"STATE CCP/1.0\nphone-state: UNKNOWN\n\n\n"});
}

TEST(CcpMessages, AreCutAtTheirLimits) {
    // The text before the name is 47 characters long, so 208 of the 300 n's fit into the 255, and
    // the last two arguments leave no trace. The state message is cut at 511 in all: 32 characters
    // of head and 479 of the reason.
    const std::string body = "info-type: CDR\ndirection: IN\nnumber: 555\nname: " + std::string(300, 'n');
    EXPECT_EQ(build_cdr("IN", "555", std::string(300, 'n'), 1, 2), "INFO CCP/1.0\n" + body.substr(0, 255) + "\n");
    EXPECT_EQ(build_state_message("IDLE", std::string(511, 'r')),
              "STATE CCP/1.0\nphone-state: IDLE\n" + std::string(479, 'r'));
}

} // namespace
} // namespace tipring::test
