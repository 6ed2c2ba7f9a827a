// The client against a gateway that is scripted byte by byte.
#include "gateway/mgcli.h"
#include "hex.h"
#include "rig/log_capture.h"
#include "rig/virtual_time.h"
#include "standin/listener.h"

#include <csignal>
#include <deque>
#include <gtest/gtest.h>

namespace tipring::test {
namespace {

// Puts the payload's length in front as two bytes, low byte first: "08" becomes "010008", and 300
// bytes would start with "2c01".
std::string framed(const std::string& payload) {
    const std::size_t size = hex(payload).size() / 2;
    return format("%02zx%02zx", size % 256, size / 256) + hex(payload);
}

// The id is a 32-bit number with its low byte first, of which one byte is filled in. The 24 zero
// bytes are the room of four addresses of six bytes each.
std::string bare_channel(int id) { return format("%02x000000 01000000 03", id) + zeros(24); }

// The last byte is the number of devices, here none.
const std::string description = "02" + name_field("gw") + "0000 00";

// Goes on behind each find, so overlapping pieces are not counted twice.
long count_of(std::string_view text, std::string_view piece) {
    long count = 0;
    for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

/// Whole seconds since `start`, on the virtual clock.
long seconds_since(instant start) { return std::chrono::round<seconds>(monotonic_now() - start).count(); }

// Plays the gateway in the same thread as the client. The client's calls block until they are
// answered, and the pump runs step() whenever they wait, so a reply has to be in the script before
// the request is made. Connections are kept in the order of their arrival: the handshake has index
// 0 and the session of SetUp() index 1.
class Client : public testing::Test {
protected:
    void SetUp() override {
        use_virtual_time();
        script = {framed(description)};
        client = create_mgcli("/tmp/mg0");
        ASSERT_TRUE(client);
        ASSERT_EQ(heard(), "010001");
        ASSERT_EQ(client->create_session(), 0);
        // Accepts the connection of session 0, so that it is the newest one when a test begins.
        step();
    }

    /// Listens on the newest connection, and writes the script's next piece on it.
    void step() {
        // The accepted sockets do not block, because step() often runs when no request has arrived
        // and a blocking recv() would stop the one thread there is.
        while (unique_fd accepted{accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK)})
            connections.push_back(std::move(accepted));
        std::uint8_t bytes[1024];
        const ssize_t size = recv(connections.back().get(), bytes, sizeof bytes, 0);
        if (size > 0)
            requests += to_hex({bytes, static_cast<std::size_t>(size)});
        if (!script.empty()) {
            // The clock moves before the piece is written, so each piece costs the client one
            // delay. One piece goes out per step, whether or not a request was read.
            advance_clock(delay);
            send_datagram(connections.back().get(), from_hex(script.front()), {});
            script.pop_front();
        }
    }

    void reply(const std::string& payload) { script.push_back(framed(payload)); }

    std::string heard() {
        // Fetches what the client sent after its last wait. It also writes the next piece if the
        // script still holds one.
        step();
        return std::exchange(requests, "");
    }

    // poll() reports POLLHUP even when asked for no events, and the deadline is now, so this does
    // not wait.
    bool is_closed(const unique_fd& connection) { return wait_for(connection.get(), 0, monotonic_now()) & POLLHUP; }

    void open_channels(int count) {
        for (int id = 1; id <= count; ++id) {
            // The client takes the channel's id from the reply, so the script decides it.
            reply("04" + bare_channel(id));
            ASSERT_EQ(client->open_channel(0, {.id = 1}), id);
        }
        heard();
    }

    // Serves as a probe of the connection: the request is short, the bare reply "08" satisfies it,
    // and the channel need not be open.
    bool enable(int session = 0) { return client->set_channel_enable(session, 1, channel_enable::on); }

    log_capture log;
    unique_fd listener = standin::open_listener(make_sockaddr_un("/tmp/mg0"), SOCK_STREAM);
    std::vector<unique_fd> connections;
    std::deque<std::string> script;
    milliseconds delay = 0ms;
    std::string requests;
    // Declared after the members that step() uses and before the client, so that the client is
    // destroyed first, then the pump, and then what the pump works on.
    pump gateway{[this] { step(); }};
    std::unique_ptr<mgcli> client;
};

TEST_F(Client, RequestsAreExactAndWhatTheGatewayConfirmsIsStored) {
    reply("04 01000000 01000000 03 7f000001 4000" + zeros(18));
    EXPECT_EQ(client->open_channel(0, {.id = 1, .remote_rtcp = parse_sockaddr_in("127.0.0.9")}), 1);
    // Numbers have their low byte first, but addresses are in network order: 13c4 is port 5060,
    // used because the text gave none. The length 0x22 is 34 bytes: 1 + 4 + 4 + 1 + 18 + 6.
    EXPECT_EQ(heard(), hex("2200 03 01000000 01000000 03" + zeros(18) + "7f000009 13c4"));
    EXPECT_EQ(to_text(client->get_channel_info(0, 1)->local_rtp.value()), "127.0.0.1:16384");

    reply("06 ffffffff 01000000 01000000 03 7f000001 4002" + zeros(18));
    EXPECT_TRUE(client->set_channel_info(0, 1, {.id = 1, .mode = 0, .format = media_fmt{"rfc2833", 101}}));
    // A format takes 51 bytes: 32 for the name, one for the payload type (0x65 is 101) and 18
    // more.
    EXPECT_EQ(heard(),
              hex("5900 05 01000000 01000000 01000000 00" + zeros(24) + name_field("rfc2833") + "65" + zeros(18)));
    EXPECT_EQ(to_text(client->get_channel_info(0, 1)->local_rtp.value()), "127.0.0.1:16386");
    // The reply's own channel id is not relied on: with 0 or 0x7fffffff in its place, the new
    // address is still stored under channel 1, the one that was asked for.
    for (const char* other_id : {"00000000", "ffffff7f"}) {
        reply(format("06 01000000 %s 01000000 03 7f000001 4004", other_id) + zeros(18));
        EXPECT_TRUE(client->set_channel_info(0, 1, {.id = 1}));
        const channel_info* stored = client->get_channel_info(0, 1);
        ASSERT_TRUE(stored) << other_id;
        EXPECT_EQ(to_text(stored->local_rtp.value()), "127.0.0.1:16388");
    }
    heard();

    reply("08");
    // Channel 7 was not opened here; the request goes out nevertheless and the gateway decides.
    EXPECT_TRUE(client->set_channel_enable(0, 7, channel_enable::conference));
    EXPECT_EQ(heard(), hex("0600 07 07000000 02"));

    reply("0e");
    EXPECT_TRUE(client->send_event({mg_event_dtmf, 0, 1, from_hex("65 23")}));
    EXPECT_EQ(heard(), hex("0a00 0d 06 01000000 0200 65 23"));

    reply("10");
    EXPECT_TRUE(client->set_session_attr(0, "dtmfstart", "1"));
    EXPECT_EQ(heard(), hex("0d00 0f 09 64746d667374617274 01 31"));

    reply("0a");
    EXPECT_TRUE(client->close_channel(0, 1));
    EXPECT_EQ(heard(), hex("0500 09 01000000"));
    EXPECT_FALSE(client->get_channel_info(0, 1));
}

TEST_F(Client, BadRepliesFailTheRequestAndLeaveTheSessionAsItWas) {
    open_channels(1);
    const std::string bad_replies[] = {"",
                                       "ff",
                                       "ff 6e6f204e554c",
                                       "08 6f6e6500 74776f",
                                       "ff" + std::string(800, '7'),
                                       "04 0100",
                                       "06 0100",
                                       "04" + bare_channel(2) + "00",
                                       "06 01000000" + bare_channel(2) + "00"};
    for (const std::string& bad : bad_replies) {
        // The same bad frame answers three different requests. The good one after them shows that
        // the connection is still in step and usable.
        script = {framed(bad), framed(bad), framed(bad), framed("08")};
        EXPECT_FALSE(client->open_channel(0, {.id = 2})) << bad;
        EXPECT_FALSE(client->set_channel_info(0, 1, {.id = 1})) << bad;
        EXPECT_FALSE(client->close_channel(0, 1)) << bad;
        EXPECT_TRUE(enable()) << bad;
    }
    EXPECT_EQ(client->get_session_info(0)->channels.size(), 1u);
    EXPECT_TRUE(client->get_channel_info(0, 1));
    // A text without a NUL ends with its frame, one with a NUL ends there and loses "two", and the
    // 400 w's are cut to 255.
    EXPECT_TRUE(log.contains("\tno NUL\n"));
    EXPECT_TRUE(log.contains("\tone\n"));
    EXPECT_TRUE(log.contains('\t' + std::string(255, 'w') + '\n'));
}

TEST_F(Client, AChannelThatIsRefusedIsLoggedInTheGatewaysWordsAndOneThatFailsWithACheckpoint) {
    const std::pair<std::string, bool> replies[] = {{"ff 6e6f20706f72747300", true}, {"04 0100", false}};
    for (const auto& [payload, refused] : replies) {
        log.clear();
        reply(payload);
        EXPECT_FALSE(client->open_channel(0, {.id = 1})) << payload;
        const std::string text = log.text();
        // 255 is the reply's first byte, ff, in decimal. A refusal must have both lines and no
        // checkpoint, the short reply the other way round.
        EXPECT_EQ(contains(text, "\t255\n") && contains(text, "\tno ports\n"), refused) << payload;
        EXPECT_EQ(contains(text, "CHECKPOINT"), !refused) << payload;
    }
}

TEST_F(Client, BytesAfterAReplyAreNotTakenForTheNextOne) {
    // A whole good reply, a whole refusal, half a length, and a length without its payload. Each
    // arrives in one write with the awaited reply and must be gone before the next request, which
    // expects "0e".
    const std::string surplus[] = {framed("08"), framed("ff 6f6c6400"), "ff", "0100"};
    for (const std::string& extra : surplus) {
        script = {framed("08") + extra};
        EXPECT_TRUE(enable()) << extra;
        reply("0e");
        EXPECT_TRUE(client->send_event({mg_event_dtmf, 0, 1, from_hex("65 23")})) << extra;
        EXPECT_EQ(heard(), hex("0600 07 01000000 01 0a00 0d 06 01000000 0200 65 23")) << extra;
    }
    EXPECT_TRUE(client->session_is_usable(0));
}

TEST_F(Client, RequestsThatCannotBeMadeSendNothing) {
    open_channels(1);
    // Ids run from 0 to 15: -1 and 16 lie outside, and 1 is not in use.
    for (const int session : {-1, 1, 16}) {
        EXPECT_FALSE(client->open_channel(session, {}) || client->close_channel(session, 1) || enable(session) ||
                     client->set_channel_info(session, 1, {}) || client->get_channel_info(session, 1) ||
                     client->send_event({.session_id = session}) || client->set_session_attr(session, "a", "b") ||
                     client->get_session_info(session) || client->session_is_usable(session) ||
                     client->close_session(session));
    }
    EXPECT_FALSE(client->close_channel(0, 2));
    EXPECT_FALSE(client->set_channel_info(0, 2, {}));
    EXPECT_FALSE(client->set_channel_info(0, 1, {.format = media_fmt{}}));
    EXPECT_FALSE(client->open_channel(0, {.remote_rtp = sockaddr_in{}}));
    EXPECT_FALSE(client->send_event({.data = byte_buffer(249)}));
    EXPECT_FALSE(client->set_session_attr(0, "crypt", std::string(249, 'v')));
    // The script is empty, so a request that did go out would show up here and also cost the
    // session its connection after the timeout.
    EXPECT_EQ(heard(), "");
    EXPECT_TRUE(client->session_is_usable(0));
}

TEST_F(Client, SixteenChannelsKeepTheirOrder) {
    open_channels(16);
    EXPECT_FALSE(client->open_channel(0, {}));
    EXPECT_EQ(heard(), "");
    reply("0a");
    EXPECT_TRUE(client->close_channel(0, 2));
    const auto& channels = client->get_session_info(0)->channels;
    ASSERT_EQ(channels.size(), 15u);
    // Closing id 2 moves the later channels up: index 1 now holds 3, and index 14 holds 16.
    EXPECT_EQ(std::tuple(channels[0].id, channels[1].id, channels[14].id), std::tuple(1, 3, 16));
}

TEST_F(Client, SixteenSessionsTakeTheLowestFreeIdAndEndWithTheClient) {
    for (int id = 1; id < 16; ++id)
        EXPECT_EQ(client->create_session(), id);
    EXPECT_FALSE(client->create_session());
    EXPECT_TRUE(client->close_session(3));
    EXPECT_EQ(client->session_count(), 15);
    EXPECT_EQ(client->create_session(), 3);
    // Besides showing that sessions come and go without a request, this accepts the waiting
    // connections, so the vector is complete for the loop below.
    EXPECT_EQ(heard(), "");
    for (std::size_t i = 0; i < connections.size(); ++i)
        EXPECT_EQ(is_closed(connections[i]), i == 4) << i;
    client.reset();
    for (const unique_fd& connection : connections)
        EXPECT_TRUE(is_closed(connection));
}

TEST_F(Client, AReplyMayComeInPiecesButHasTwoSecondsInAll) {
    // Three pieces take 1.8 s and are in time, even though the first split falls inside the
    // length.
    delay = 600ms;
    script = {"02", "0008", "00"};
    EXPECT_TRUE(enable());
    // Two pieces take 2.2 s. A limit that began anew with each piece would let the client wait
    // longer than the two seconds checked below.
    delay = 1100ms;
    script = {"0300", "08"};
    const instant start = monotonic_now();
    EXPECT_FALSE(enable());
    EXPECT_EQ(seconds_since(start), 2);
}

TEST_F(Client, AConnectionThatTimedOutIsClosedAndNeverUsedAgain) {
    open_channels(1);
    const instant start = monotonic_now();
    EXPECT_FALSE(enable());
    EXPECT_EQ(seconds_since(start), 2);
    EXPECT_TRUE(is_closed(connections.back()));
    EXPECT_FALSE(client->session_is_usable(0));

    reply("08"); // too late
    // Writes the late reply out. The session must not pick it up, and the next request must fail
    // without waiting another two seconds.
    heard();
    EXPECT_FALSE(enable());
    EXPECT_EQ(seconds_since(start), 2);

    // The dead session keeps its id until it is closed, so the new one gets 1 and not 0.
    EXPECT_EQ(client->create_session(), 1);
    reply("08");
    EXPECT_TRUE(enable(1));
    EXPECT_TRUE(client->close_session(0));
}

TEST_F(Client, AGatewayThatWentAwayFailsRequestsAtOnceAndRaisesNoSignal) {
    // With the default action, a write to the closed connection that raised SIGPIPE would end the
    // whole test program.
    std::signal(SIGPIPE, SIG_DFL);
    ASSERT_EQ(client->create_session(), 1);
    step();
    shutdown(connections[1].get(), SHUT_RDWR); // session 0 cannot send
    shutdown(connections[2].get(), SHUT_WR);   // session 1 gets no reply
    standin::close_listener(listener);
    const instant start = monotonic_now();
    for (const int session : {0, 1}) {
        EXPECT_FALSE(enable(session));
        EXPECT_FALSE(client->session_is_usable(session));
    }
    EXPECT_FALSE(client->create_session());
    // The failed creation adds nothing, and the two broken sessions count until they are closed.
    EXPECT_EQ(client->session_count(), 2);
    EXPECT_EQ(seconds_since(start), 0);
}

TEST_F(Client, AnEventThatCannotBeSentNamesTheHandshakeSocketAndOneLeftUnansweredDoesNot) {
    std::signal(SIGPIPE, SIG_DFL);
    ASSERT_EQ(client->create_session(), 1);
    ASSERT_EQ(client->create_session(), 2);
    step();
    shutdown(connections[1].get(), SHUT_RDWR); // session 0 cannot send
    shutdown(connections[2].get(), SHUT_WR);   // session 1 gets no reply; session 2 none in time
    // Session 0 comes twice, because the event must also be reported as unsent once its connection
    // has already failed.
    const std::pair<int, bool> events[] = {{1, false}, {2, false}, {0, true}, {0, true}};
    for (const auto& [session, unsent] : events) {
        log.clear();
        EXPECT_FALSE(client->send_event({mg_event_dtmf, session, 1, from_hex("65 23")})) << session;
        EXPECT_EQ(log.contains("\tsock="), unsent) << session;
    }
}

TEST_F(Client, AFailedHandshakeGivesNoClientAndClosesItsConnection) {
    // Builds a device with the given number of formats, 51 zero bytes for each.
    const auto device = [](int formats) {
        return "01" + name_field("fxs") + format("%02x", formats) + zeros(51 * formats);
    };
    const std::string head = "02" + name_field("gw") + "0000 02" + device(16);
    // A refusal is told in the gateway's words; any other failure is one of the handshake and one of the client.
    const std::pair<std::string, long> failures[] = {
        {framed("ff 6275737900"), 1}, {framed("02"), 2}, {framed(head + device(3)), 2}, {"2400 02", 2}, {"", 2}};
    for (const auto& [failure, failed_lines] : failures) {
        log.clear();
        script = {failure};
        EXPECT_FALSE(create_mgcli("/tmp/mg0")) << failure;
        EXPECT_TRUE(is_closed(connections.back())) << failure;
        EXPECT_EQ(count_of(log.text(), "FUNCTION FAILED"), failed_lines) << failure;
        EXPECT_EQ(contains(log.text(), "\tbusy\n"), failed_lines == 1) << failure;
    }

    reply(head + device(2)); // 1022 bytes: these just fit
    EXPECT_TRUE(create_mgcli("/tmp/mg0"));
}

TEST(GatewayConnection, AGatewayThatAcceptsNothingHoldsUsUpForTwoSeconds) {
    use_virtual_time();
    const log_capture log;
    for (const char* address : {"/tmp/mg0", "127.0.0.1"}) {
        const unique_fd listener = standin::open_listener(parse_mg_address(address), SOCK_STREAM);
        // Linux still queues one connection with a backlog of 0. The first takes that place and
        // must stay open, so that the second finds none and has to wait.
        listen(listener.get(), 0);
        const unique_fd first = mgcli_connect(address);
        ASSERT_TRUE(first) << address;
        const instant start = monotonic_now();
        EXPECT_FALSE(mgcli_connect(address)) << address;
        EXPECT_EQ(seconds_since(start), 2) << address;
    }
    // The listener went out of scope with the loop, so this attempt is refused instead of timing
    // out.
    EXPECT_FALSE(mgcli_connect("127.0.0.1"));
    EXPECT_EQ(errno, ECONNREFUSED);
}

TEST(GatewayConnection, SeveralSocketsCanTakeTheSameLocalPathInTurn) {
    const unique_fd listener = standin::open_listener(make_sockaddr_un("/tmp/mg0"), SOCK_STREAM);
    // The first socket leaves its file at the path, and bind() refuses a path that exists, so the
    // second connect has to clear it. The first connection must survive that.
    const unique_fd monitors[] = {mgcli_connect("/tmp/mg0", "/tmp/.mg_cli0"),
                                  mgcli_connect("unix:/tmp/mg0", "/tmp/.mg_cli0")};
    for (const unique_fd& monitor : monitors) {
        // Starts zeroed, so a client that had not bound its socket would show an empty path below.
        sockaddr_un peer{};
        socklen_t size = sizeof peer;
        EXPECT_TRUE(monitor && unique_fd{accept(listener.get(), as_sockaddr(peer), &size)});
        EXPECT_STREQ(peer.sun_path, "/tmp/.mg_cli0");
    }
}

} // namespace
} // namespace tipring::test
