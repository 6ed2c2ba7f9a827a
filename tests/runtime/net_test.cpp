/*
 * Checks address parsing, socket paths, descriptor ownership and waiting on real loopback sockets,
 * with a virtual clock for the deadlines.
 */
#include "runtime/net.h"

#include "rig/virtual_time.h"
#include "udp_peer.h"

#include <fcntl.h>

namespace tipring::test {
namespace {

TEST(Net, ReadsDottedAddressesWithAnOptionalPort) {
    // A port that is missing or out of range falls back to 5060, but a bare colon gives 0, and
    // text after a second colon is ignored. A bad address gives no value at all.
    const std::pair<const char*, const char*> cases[] = {
        {"10.0.0.1", "10.0.0.1:5060"},
        {"10.0.0.1:65535", "10.0.0.1:65535"},
        {"10.0.0.1:", "10.0.0.1:0"},
        {"10.0.0.1:65536", "10.0.0.1:5060"},
        {"10.0.0.1:-1", "10.0.0.1:5060"},
        {"0.0.0.0", "0.0.0.0:5060"},
        {"255.255.255.255:1", "255.255.255.255:1"},
        {"10.0.0.1:80:90", "10.0.0.1:80"},
        {"10.0.0.256", "none"},
        {"sip.test:5060", "none"},
        {"", "none"},
    };
    for (const auto& [text, expected] : cases) {
        const auto address = parse_sockaddr_in(text);
        EXPECT_EQ(address ? to_text(*address) : "none", expected) << text;
    }
}

TEST(Net, ALongSocketPathKeepsItsNul) {
    // sun_path holds 108 bytes on Linux, which leaves 107 characters before the NUL.
    EXPECT_EQ(std::string{make_sockaddr_un(std::string(200, 'x')).sun_path}, std::string(107, 'x'));
}

TEST(Net, ADescriptorIsClosedByItsLastOwner) {
    unique_fd first = open_socket(AF_INET, SOCK_DGRAM), second = open_socket(AF_INET, SOCK_DGRAM);
    const int replaced = first.get(), moved = second.get();
    first = std::move(second);
    // Clearing the moved-from owner must not close the descriptor that first now holds.
    second = {};
    EXPECT_EQ(fcntl(replaced, F_GETFD), -1);
    EXPECT_EQ(fcntl(moved, F_GETFD), FD_CLOEXEC);
}

TEST(Net, AWaitEndsWithItsDeadlineAnEventOrAnError) {
    use_virtual_time();
    const udp_peer own{"127.0.0.1:1001"};
    const instant deadline = monotonic_now() + 2s;
    EXPECT_EQ(wait_for(own.fd(), POLLIN, deadline), 0);
    EXPECT_GE(monotonic_now(), deadline);
    // The deadline has already passed, yet a socket that is ready is still reported.
    EXPECT_EQ(wait_for(own.fd(), POLLIN | POLLOUT, deadline), POLLOUT);

    const sockaddr_in nobody = parse_sockaddr_in("127.0.0.1:1002").value();
    // Only a connected UDP socket is told that its peer's port is closed, which the send below
    // provokes.
    ASSERT_EQ(connect(own.fd(), as_sockaddr(nobody), sizeof nobody), 0);
    own.send("x", nobody);
    EXPECT_EQ(wait_for(own.fd(), POLLIN, deadline), POLLERR);
    EXPECT_EQ(take_socket_error(own.fd()), ECONNREFUSED);
    // Taking the error clears it, so the second call finds none.
    EXPECT_EQ(take_socket_error(own.fd()), 0);
}

} // namespace
} // namespace tipring::test
