// A stand-in for the user-interface process of one line: it sends commands and collects the line's texts. It never
// blocks: whoever owns it calls step().
#pragma once

#include "runtime/ksock.h"

#include <deque>

namespace tipring::standin {

class handset {
public:
    static std::string default_address(int line_index) { return format("/tmp/.ippui%d", line_index); }
    static std::string default_line_path(int line_index) { return format("/tmp/.ippui_cli%d", line_index); }

    /// On the default paths of the line with this index, from 0.
    explicit handset(int line_index = 0) : handset(default_address(line_index), default_line_path(line_index)) {}

    /// `address` is the line's user-interface address: a path, or "a.b.c.d:port" for UDP. Commands go to `line_path`,
    /// or over UDP to wherever the last text came from.
    handset(std::string address, std::string_view line_path);

    ~handset() { stop(); }

    /// Binds the socket; errno says why it could not.
    bool start();

    /// Closes and removes the socket. It can be started again.
    void stop();

    /// One datagram of exactly these bytes. Fails, with errno, when the line is not there or its queue is full.
    bool send(std::string_view command);

    /// Collects the texts that have arrived. A unix socket holds only a few, so call it on every turn.
    void step();

    /// Steps, and gives the oldest text not yet taken, without its NUL.
    std::optional<std::string> receive();

    /// The same, but byte for byte as it came.
    std::optional<std::string> receive_datagram();

    int descriptor() const { return socket_.get(); }
    const std::string& address() const { return address_; }

private:
    std::string address_;
    socket_address line_;
    unique_fd socket_;
    std::deque<std::string> received_;
};

} // namespace tipring::standin
