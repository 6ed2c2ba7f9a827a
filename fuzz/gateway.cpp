// A media gateway's replies, after the three digits that choose the options. Each request of a handshake and two calls
// gets the next piece, behind its length; a piece that begins with 0xFF goes out without one, and an empty one hangs
// up.
#include "fuzz/rig/adapter.h"
#include "gateway/mgconn.h"
#include "standin/listener.h"

namespace tipring::test {
namespace {

class replaying_gateway {
public:
    explicit replaying_gateway(std::string_view replies) : replies_(replies) {}
    ~replaying_gateway() { standin::close_listener(listener_); }

private:
    void step() {
        while (unique_fd accepted{accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK)})
            connections_.push_back(std::move(accepted));
        std::erase_if(connections_, [this](const unique_fd& connection) { return !serve(connection.get()); });
    }

    bool serve(int connection) {
        char request[512];
        if (const ssize_t size = recv(connection, request, sizeof request, 0); size <= 0)
            return size < 0;
        const byte_view reply = as_bytes(take_piece(replies_, piece_separator));
        if (reply.empty())
            return false;
        send_datagram(connection, reply[0] == 0xFF ? reply.subspan(1) : mg_frame(reply), {});
        return true;
    }

    std::string_view replies_;
    unique_fd listener_ = standin::open_listener(make_sockaddr_un("/tmp/mg0"), SOCK_STREAM);
    std::vector<unique_fd> connections_;
    pump pump_{[this] { step(); }};
};

} // namespace

void fuzz_one(std::string_view input) {
    adapter adapter{input};
    adapter.gateway.stop();
    const replaying_gateway gateway{input};
    advance(2s);

    adapter.peer.answers["INVITE"] = adapter.peer.answers["BYE"] = 200;
    adapter.peer.invite("201");
    for (const char* command : {"hd", "5", "hu", "hd", "555", "ced"})
        adapter.handset.send(command);
    adapter.wind_down();
}

} // namespace tipring::test
