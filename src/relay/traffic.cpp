// What passes through a bound handle: datagrams, streams and keep-alives.
#include "relay/failure.h"
#include "relay/packet.h"
#include "runtime/ksock.h"

namespace tipring {
namespace {

constexpr relay_packet::head_bytes payload_head{0, 0, 0, 1};
constexpr std::uint8_t keepalive_mark = 0xC5;
constexpr relay_packet keepalive{{keepalive_mark, 0, 0, 1}};
constexpr relay_packet keepalive_answer{{keepalive_mark, 1, 0, 1}};
constexpr int miss_limit = 6;

/// So that a server which never stops talking cannot hold the loop.
constexpr int most_chunks_drained = 1024;

bool is_kind(const relay_packet& packet, const relay_packet& kind) {
    return packet.head[0] == kind.head[0] && packet.head[1] == kind.head[1];
}

bool require_bound(relay& handle, relay_type type) {
    return (handle.type == type && handle.state == relay_state::bound && !handle.listening) ||
           RELAY_FAILED(handle, ENOTTY);
}

/// Masks, and unmasks.
void mask(const relay& handle, byte_span payload) {
    if (handle.options.encrypt)
        for (std::uint8_t& byte : payload)
            byte ^= static_cast<std::uint8_t>(handle.session_key);
}

/// A keep-alive that finds the socket full is lost like any other datagram.
bool send_on_udp_path(relay& handle, const relay_packet& packet) {
    return send_datagram(handle.socket.get(), packet.bytes(), handle.udp_endpoint) >= 0 || errno == EAGAIN ||
           RELAY_SYS_ERROR(handle);
}

bool send_on_connection(relay& handle, const unique_fd& connection, const relay_packet& packet) {
    return send_datagram(connection.get(), packet.bytes(), {}) >= 0 || RELAY_SYS_ERROR(handle);
}

/// Answers a keep-alive, or takes an answer; other packets mean nothing here.
bool take_control_packet(relay& handle, relay_packet packet) {
    if (is_kind(packet, keepalive_answer))
        handle.miss_count = 0;
    if (!is_kind(packet, keepalive))
        return true;
    packet.head[1] = keepalive_answer.head[1];
    return send_on_connection(handle, handle.control, packet);
}

/// The stream may cut a packet anywhere, so one is taken only once all its bytes have come.
bool drain_control(relay& handle) {
    for (int count = 0; count < most_chunks_drained; ++count) {
        const byte_span rest = handle.control_packet.bytes().subspan(handle.control_packet_size);
        const ssize_t length = retry_on_eintr([&] { return recv(handle.control.get(), rest.data(), rest.size(), 0); });
        if (length < 0)
            return errno == EAGAIN || RELAY_SYS_ERROR(handle);
        if (length == 0)
            return RELAY_FAILED(handle, EPIPE);
        handle.control_packet_size += static_cast<std::size_t>(length);
        if (handle.control_packet_size == sizeof handle.control_packet) {
            handle.control_packet_size = 0;
            if (!take_control_packet(handle, handle.control_packet))
                return false;
        }
    }
    return true;
}

bool send_keepalives(relay& handle) {
    if (handle.type == relay_type::stream)
        return send_on_connection(handle, handle.socket, keepalive);
    if (handle.control) {
        log_stderr("sock=%d(udp)\n", handle.control.get());
        if (!drain_control(handle) || !send_on_connection(handle, handle.control, keepalive))
            return false;
    }
    return send_on_udp_path(handle, keepalive);
}

/// Reads one datagram from the relay, and cuts `payload` to what followed the header.
bool read_datagram(relay& handle, relay_packet& header, byte_span& payload) {
    sockaddr_in sender{};
    iovec pieces[] = {{&header, sizeof header}, {payload.data(), payload.size()}};
    msghdr message{.msg_name = &sender, .msg_namelen = sizeof sender, .msg_iov = pieces, .msg_iovlen = 2};
    const ssize_t length = retry_on_eintr([&] { return recvmsg(handle.socket.get(), &message, 0); });
    if (length < 0)
        return RELAY_SYS_ERROR(handle);
    // The header names the SIP sender, so anyone who could send us one could pose as anybody.
    if (!same_endpoint(sender, handle.udp_endpoint)) {
        log_stderr("datagram from %s, which is not the relay, dropped\n", to_text(sender).c_str());
        return relay_fail(handle, EAGAIN);
    }
    if (static_cast<std::size_t>(length) < sizeof header)
        return RELAY_FAILED(handle, EDOM);
    payload = payload.first(static_cast<std::size_t>(length) - sizeof header);
    return true;
}

/// True when a payload follows. Keep-alives end here.
bool take_header(relay& handle, const relay_packet& header) {
    if (header.head == payload_head)
        return true;
    if (header.head[0] != keepalive_mark) {
        const int reported_error = header.head[0] == 0 ? header.head[1] : 0;
        return RELAY_FAILED(handle, reported_error ? reported_error : EDOM);
    }
    if (is_kind(header, keepalive_answer))
        handle.miss_count = 0;
    if (is_kind(header, keepalive) && !relay_keepalive_ack(handle))
        return RELAY_FAILED(handle, handle.last_error);
    return relay_fail(handle, EAGAIN);
}

/// The result of a send or a receive as a count of bytes.
std::optional<std::size_t> count_of(relay& handle, ssize_t result) {
    if (result >= 0)
        return static_cast<std::size_t>(result);
    RELAY_SYS_ERROR(handle);
    return std::nullopt;
}

} // namespace

bool relay_sendto(relay& handle, byte_view payload, const sockaddr_in& destination) {
    if (!require_bound(handle, relay_type::datagram))
        return false;
    if (destination.sin_family != AF_INET)
        return RELAY_FAILED(handle, EINVAL);
    const bool has_channel = handle.channel_id != relay_packet::head_bytes{};
    const auto header = relay_packet::naming(has_channel ? handle.channel_id : payload_head, destination);
    byte_buffer datagram(sizeof header + payload.size());
    std::copy(payload.begin(), payload.end(), std::copy_n(header.bytes().begin(), sizeof header, datagram.begin()));
    mask(handle, byte_span{datagram}.subspan(sizeof header));
    return send_datagram(handle.socket.get(), datagram, handle.udp_endpoint) >= 0 || RELAY_SYS_ERROR(handle);
}

std::optional<relay_datagram> relay_recvfrom(relay& handle, byte_span buffer) {
    relay_packet header;
    if (!require_bound(handle, relay_type::datagram) || !read_datagram(handle, header, buffer) ||
        !take_header(handle, header))
        return std::nullopt;
    mask(handle, buffer);
    return relay_datagram{buffer, header.endpoint()};
}

bool relay_keepalive(relay& handle) {
    if (!send_keepalives(handle))
        return false;
    if (handle.miss_count == miss_limit)
        return RELAY_FAILED(handle, ETIMEDOUT);
    ++handle.miss_count;
    return true;
}

bool relay_keepalive_ack(relay& handle) {
    log_stderr("sock=%d(udp)\n", handle.control.get());
    return send_on_udp_path(handle, keepalive_answer);
}

std::optional<std::size_t> relay_send(relay& handle, byte_view data) {
    if (!require_bound(handle, relay_type::stream))
        return std::nullopt;
    byte_buffer masked(data.begin(), data.end());
    mask(handle, masked);
    return count_of(handle, send_datagram(handle.socket.get(), masked, {}));
}

std::optional<byte_span> relay_recv(relay& handle, byte_span buffer) {
    if (handle.type == relay_type::datagram) {
        const auto datagram = relay_recvfrom(handle, buffer);
        return datagram ? std::optional{datagram->payload} : std::nullopt;
    }
    if (!require_bound(handle, relay_type::stream))
        return std::nullopt;
    const auto length = count_of(handle, recv(handle.socket.get(), buffer.data(), buffer.size(), 0));
    if (!length)
        return std::nullopt;
    mask(handle, buffer.first(*length));
    return buffer.first(*length);
}

} // namespace tipring
