// The standard part of the protocol against a real SOCKS server.
#include "relay/servers.h"
#include "rig/log_capture.h"
#include "rig/process.h"
#include "scripted_relay.h"

namespace tipring::test {
namespace {

/// The password is "secret".
constexpr const char* shadow =
    "ann:$6$tipring$d9LFYNDMC48asIQa12W247Rwqg13poe43UrK6HW/x78X24nABcu9SXDRpWFH8gRexNIK9qFQgxeXj1vqXUqyU1:19000::::::\n";

bool readable(int fd) { return wait_for(fd, POLLIN, monotonic_now() + patience) > 0; }

TEST(Dante, LogsInAndRelaysDatagramsBothWays) {
    REQUIRE_PEER("danted");
    log_capture log;
    mount_file("/etc/passwd", "root:x:0:0::/:/bin/false\nann:x:1000:1000::/:/bin/false\n");
    mount_file("/etc/shadow", shadow);
    process dante{{"danted", "-f", peer_config("danted.conf"), "-p", "/tmp/danted.pid"}};
    ASSERT_TRUE(wait_for_port("tcp", 1080));

    const auto intruder = relay_socket(relay_type::datagram);
    relay_setopt(*intruder, {endpoint("127.0.0.1:1080"), "ann", "wrong"});
    EXPECT_FALSE(relay_bind(*intruder, endpoint("0.0.0.0:0")));
    EXPECT_EQ(relay_get_last_error(*intruder), EACCES);

    const auto handle = relay_walk_servers({"127.0.0.1", 1080, "ann", "secret", true}).handle;
    ASSERT_TRUE(handle);
    const unique_fd peer = bound_socket(SOCK_DGRAM, "127.0.0.1:999");
    ASSERT_TRUE(relay_sendto(*handle, as_bytes("ping"), endpoint("127.0.0.1:999")));
    ASSERT_TRUE(readable(peer.get()));
    sockaddr_in sender{};
    EXPECT_EQ(take(peer, &sender), to_hex(as_bytes("ping")));

    send_datagram(peer.get(), as_bytes("pong"), sender);
    ASSERT_TRUE(readable(relay_socket_no(*handle)));
    const auto answer = relay_recvfrom(*handle, gs_buffer);
    ASSERT_TRUE(answer);
    EXPECT_EQ(as_text(answer->payload), "pong");
    EXPECT_EQ(to_text(answer->source), "127.0.0.1:999");
}

} // namespace
} // namespace tipring::test
