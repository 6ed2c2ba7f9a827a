// A relay server that answers from a script, in the test's own thread and under virtual time. Bytes are written in hex.
#pragma once

#include "rig/virtual_time.h"
#include "runtime/ksock.h"

#include <gtest/gtest.h>
#include <netinet/tcp.h>

namespace tipring::test {

inline sockaddr_in endpoint(std::string_view text) { return parse_sockaddr_in(text).value(); }

inline byte_buffer from_hex(std::string digits) {
    std::erase(digits, ' ');
    byte_buffer bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

inline std::string hex(const std::string& spaced) { return to_hex(from_hex(spaced)); }

inline unique_fd bound_socket(int type, std::string_view where) {
    unique_fd socket = open_socket(AF_INET, type);
    const sockaddr_in address = endpoint(where);
    const int on = 1;
    if (type == SOCK_STREAM) {
        setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    EXPECT_EQ(bind(socket.get(), as_sockaddr(address), sizeof address), 0) << where;
    return socket;
}

/// What waits on the socket; empty when nothing does.
inline std::string take(const unique_fd& socket, sockaddr_in* sender = nullptr) {
    std::array<std::uint8_t, 4096> buffer;
    socklen_t size = sizeof *sender;
    const ssize_t length =
        recvfrom(socket.get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(sender), &size);
    return to_hex({buffer.data(), static_cast<std::size_t>(std::max<ssize_t>(length, 0))});
}

class scripted_relay {
public:
    /// In a script: hang up.
    static constexpr const char* hang_up = "hang up";

    /// A good reply to a command. It names this relay's UDP endpoint, 127.0.0.2:700, a port that no client picks.
    static constexpr const char* granted = "05 00 00 01 7f000002 02bc";

    /// Each connection gets these answers, one for each request and a byte at a time, and then silence.
    explicit scripted_relay(std::vector<std::string> answers, std::string_view where = "127.0.0.1:1080")
        : script_(std::move(answers)), listener_(bound_socket(SOCK_STREAM, where)) {
        listen(listener_.get(), 8);
    }

    std::string read_control() {
        const int on = 1; // a delayed acknowledgement would hold the client's next bytes back
        setsockopt(control.get(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        std::string all;
        for (std::string more; !(more = take(control)).empty();)
            all += more;
        return all;
    }

    void write_control(const std::string& digits) { send_datagram(control.get(), from_hex(digits), {}); }
    std::string read_udp() { return take(udp_, &client); }
    void write_udp(const std::string& digits) { send_datagram(udp_.get(), from_hex(digits), client); }

    int connections = 0;
    std::vector<std::string> requests; // of the last connection
    unique_fd control;
    sockaddr_in client{}; // where the last datagram came from

private:
    void step() {
        if (unique_fd accepted{accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK)}) {
            control = std::move(accepted);
            requests.clear();
            ++connections;
        }
        if (const std::string request = read_control(); !request.empty())
            answer(request);
        if (!unsent_.empty()) {
            send_datagram(control.get(), byte_view{unsent_}.first(1), {});
            unsent_.erase(unsent_.begin());
        }
    }

    void answer(const std::string& request) {
        const std::string next = requests.size() < script_.size() ? script_[requests.size()] : "";
        requests.push_back(request);
        if (next == hang_up)
            control = {};
        else
            unsent_ = from_hex(next);
        if (next.starts_with(granted) && !udp_)
            udp_ = bound_socket(SOCK_DGRAM, "127.0.0.2:700");
    }

    std::vector<std::string> script_;
    unique_fd listener_, udp_;
    byte_buffer unsent_;
    pump pump_{[this] { step(); }};
};

} // namespace tipring::test
