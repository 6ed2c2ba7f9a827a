#include "standin/handset.h"

#include "standin/listener.h"

namespace tipring::standin {

handset::handset(std::string address, std::string_view line_path) : address_(std::move(address)) {
    if (!parse_sockaddr_in(address_))
        line_ = make_sockaddr_un(line_path);
}

bool handset::start() {
    stop();
    const auto port = parse_sockaddr_in(address_);
    socket_ = open_listener(port ? socket_address{*port} : make_sockaddr_un(address_), SOCK_DGRAM);
    return bool{socket_};
}

void handset::stop() { close_listener(socket_); }

bool handset::send(std::string_view command) {
    step();
    return send_datagram(socket_.get(), as_bytes(command), line_) >= 0;
}

void handset::step() {
    for (;;) {
        char text[65536];
        sockaddr_in source{};
        socklen_t source_size = sizeof source;
        const ssize_t size = recvfrom(socket_.get(), text, sizeof text, 0, as_sockaddr(source), &source_size);
        if (size < 0)
            return;
        received_.emplace_back(text, static_cast<std::size_t>(size));
        if (source.sin_family == AF_INET)
            line_ = source;
    }
}

std::optional<std::string> handset::receive_datagram() {
    step();
    if (received_.empty())
        return std::nullopt;
    std::string datagram = std::move(received_.front());
    received_.pop_front();
    return datagram;
}

std::optional<std::string> handset::receive() {
    auto text = receive_datagram();
    if (text && text->ends_with('\0'))
        text->pop_back();
    return text;
}

} // namespace tipring::standin
