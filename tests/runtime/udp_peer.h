// A bare UDP socket on loopback, for either end of a test.
#pragma once

#include "runtime/ksock.h"

#include <gtest/gtest.h>

namespace tipring::test {

struct datagram {
    std::string data;
    sockaddr_in sender;
};

class udp_peer {
public:
    explicit udp_peer(std::string_view endpoint) : address(parse_sockaddr_in(endpoint).value()) {
        EXPECT_EQ(bind(fd(), as_sockaddr(address), sizeof address), 0) << endpoint;
    }

    int fd() const { return socket_.get(); }

    /// For a peer bound to a multicast group's address: it hears what is sent to the group on the loopback interface.
    void join_group() const {
        const ip_mreq membership{.imr_multiaddr = address.sin_addr, .imr_interface = {htonl(INADDR_LOOPBACK)}};
        EXPECT_EQ(setsockopt(fd(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership), 0);
        // Hearing nothing later would prove nothing, were the group deaf to loopback.
        const udp_peer sender{"127.0.0.1:0"};
        sender.send("probe", address);
        EXPECT_EQ(receive().value_or(datagram{}).data, "probe");
    }

    void send(std::string_view data, const sockaddr_in& destination) const {
        EXPECT_EQ(send_datagram(fd(), as_bytes(data), destination), std::ssize(data));
    }

    std::optional<datagram> receive() const {
        char data[2048];
        sockaddr_in sender{};
        socklen_t sender_size = sizeof sender;
        const ssize_t size = recvfrom(fd(), data, sizeof data, 0, as_sockaddr(sender), &sender_size);
        return size < 0 ? std::nullopt : std::optional{datagram{{data, data + size}, sender}};
    }

    std::vector<std::string> receive_all() const {
        std::vector<std::string> all;
        while (const auto next = receive())
            all.push_back(next->data);
        return all;
    }

    const sockaddr_in address;

private:
    unique_fd socket_ = open_socket(AF_INET, SOCK_DGRAM);
};

/// A writable callback that sends the oldest datagram.
inline void send_next(ksock& sock) {
    const send_buf next = sock.send_queue.pop();
    send_datagram(sock.fd, next.data, next.destination);
}

} // namespace tipring::test
