/*
 * Tests the socket loop with three registered UDP sockets and a far peer. Callbacks write a mark
 * into a shared trace, so one string shows which sockets a pass served, for what and in which
 * order. A test queues or sends datagrams, runs passes, and compares the trace and what the far
 * peer received. Virtual time keeps a pass with nothing to do from really waiting.
 */
#include "runtime/ksock.h"

#include "rig/log_capture.h"
#include "rig/virtual_time.h"
#include "runtime/log.h"
#include "udp_peer.h"

#include <csignal>
#include <gmock/gmock.h>
#include <sys/socket.h>

namespace tipring::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

/// The owner of a socket. Each callback leaves its mark and r, w or e in the trace.
struct endpoint : obj_header {
    endpoint(std::string& notes, char letter, std::string_view address)
        : obj_header("endpoint", nullptr), trace(notes), mark(letter), udp(address) {}

    std::string& trace;
    char mark;
    udp_peer udp;
    // Takes the datagram in, so that the socket is not readable again in the next pass. A test
    // that replaces this must do the same or unregister the socket.
    std::function<void()> on_readable = [this] { udp.receive(); };
};

endpoint& note(ksock& sock, char event) {
    auto& owner = static_cast<endpoint&>(*sock.parent);
    owner.trace += {owner.mark, event, ' '};
    return owner;
}

// The callbacks stand in the order write, read, error. A write notes its mark and then sends one
// queued datagram.
constexpr ksock::callbacks noting{
    [](ksock& sock) { note(sock, 'w'), send_next(sock); },
    [](ksock& sock) { note(sock, 'r').on_readable(); },
    [](ksock& sock) { note(sock, 'e'); },
};

struct Ksock : testing::Test {
    Ksock() {
        use_virtual_time();
        // Registered as c, a, b, while the traces expect a, b, c: the order of registration does
        // not decide the order of service.
        for (endpoint* each : {&c, &a, &b})
            ksock_register(sockets, each->udp.fd(), noting, *each);
    }

    bool queue(const endpoint& from, std::string_view text) {
        return ksock_sendto(sockets, from.udp.fd(), as_bytes(text), far.address);
    }

    std::string pass() {
        EXPECT_TRUE(ksock_run(sockets, 1s));
        // Empties the trace, so each pass is compared alone.
        return std::exchange(trace, {});
    }

    log_capture log;
    // Declared before the endpoints, which keep a reference to it.
    std::string trace;
    ksock_registry sockets;
    endpoint a{trace, 'a', "127.0.0.1:1001"}, b{trace, 'b', "127.0.0.1:1002"}, c{trace, 'c', "127.0.0.1:1003"};
    udp_peer far{"127.0.0.1:2000"};
};

TEST_F(Ksock, EachPassServesSocketsInOrderAndSendsOneDatagramForEach) {
    queue(c, "c1");
    queue(a, "a1");
    queue(a, "a2");
    far.send("x", a.udp.address);
    far.send("x", b.udp.address);
    EXPECT_EQ(pass(), "ar aw br cw ");
    EXPECT_EQ(pass(), "aw ");
    EXPECT_EQ(pass(), "");
    // c1 was queued first but a is served before c; a2 had to wait for the second pass.
    EXPECT_THAT(far.receive_all(), ElementsAre("a1", "c1", "a2"));
}

TEST_F(Ksock, APausedQueueWaitsAndAFullOneRefuses) {
    ksock_find(sockets, a.udp.fd())->send_paused = true;
    // Fills the queue to its limit while the pause keeps anything from leaving.
    for (int count = 0; count < ksock::queue_limit; ++count)
        ASSERT_TRUE(queue(a, "x"));
    EXPECT_FALSE(queue(a, "x"));
    EXPECT_EQ(pass(), "");
    ksock_find(sockets, a.udp.fd())->send_paused = false;
    // One pass sends one datagram, which frees the one place that the next line fills.
    EXPECT_EQ(pass(), "aw ");
    EXPECT_TRUE(queue(a, "x"));
}

TEST_F(Ksock, ACallbackMayUnregisterItselfAndOthers) {
    for (endpoint* each : {&a, &b, &c}) {
        queue(*each, {&each->mark, 1});
        far.send("x", each->udp.address);
    }
    a.on_readable = [&] {
        ksock_unregister(sockets, a.udp.fd());
        ksock_unregister(sockets, b.udp.fd());
        EXPECT_FALSE(queue(b, "late"));
        EXPECT_FALSE(ksock_send(sockets, -1, {}));
    };
    // a is served first and removes itself and b. Although both had a datagram to read and one to
    // send, neither leaves another mark, and their queues are dropped.
    EXPECT_EQ(pass(), "ar cr cw ");
    EXPECT_EQ(sockets.sockets.count(), 1);
    EXPECT_THAT(far.receive_all(), ElementsAre("c"));
    EXPECT_TRUE(log.contains("ksock_sendto():\033[m\tnot found!\n"));
    EXPECT_TRUE(log.contains("ksock_send():\033[m\tsock -1 not found!\n"));
}

TEST_F(Ksock, ADescriptorThatIsRegisteredAnewStartsAfreshInTheNextPass) {
    queue(b, "stale");
    far.send("x", a.udp.address);
    far.send("x", b.udp.address);
    // b is already readable in this pass, but that event and the queued "stale" belong to its old
    // registration. The unread datagram stays in the kernel and brings "br" in the next pass.
    a.on_readable = [&] {
        a.udp.receive();
        ksock_unregister(sockets, b.udp.fd());
        ksock_register(sockets, b.udp.fd(), noting, b);
    };
    EXPECT_EQ(pass(), "ar ");
    EXPECT_EQ(pass(), "br ");
    EXPECT_THAT(far.receive_all(), IsEmpty());
}

TEST_F(Ksock, AClosedPeerIsAnErrorAndNoSignal) {
    // With the default action, a SIGPIPE from the send would end the whole test program.
    signal(SIGPIPE, SIG_DFL);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const unique_fd own{ends[0]};
    // The closed end makes the other one readable, as end of file, and makes the send fail, hence
    // all three marks.
    close(ends[1]);
    ksock_register(sockets, own.get(), noting, a);
    ksock_send(sockets, own.get(), as_bytes("x"));
    EXPECT_EQ(pass(), "ar aw ae ");
}

TEST_F(Ksock, TheLogLeavesBeforeTheLoopSleeps) {
    const off_t before = captured_output().size();
    off_t while_asleep = 0;
    // A pump without descriptors runs when poll() has found nothing ready, which is just when the
    // loop would sleep.
    const pump observer{[&] { while_asleep = captured_output().size(); }};
    log_stderr("pending");
    pass();
    // 7 is the length of "pending": the text was written out before the poll, not after it.
    EXPECT_EQ(while_asleep - before, 7);
}

} // namespace
} // namespace tipring::test
