// The control exchange: connect, choose a method, authenticate, send the command, and take the reply.
#include "relay/failure.h"
#include "relay/requests.h"
#include "relay/transfer.h"
#include "runtime/random.h"

#include <bit>
#include <cstring>

namespace tipring {
namespace {

int control_socket(const relay& handle) {
    return (handle.type == relay_type::stream ? handle.socket : handle.control).get();
}

bool send_control(relay& handle, byte_view message) {
    const int error = sendn(control_socket(handle), message, handle.options.connect_timeout);
    return error == 0 || RELAY_FAILED(handle, error);
}

bool receive_control(relay& handle, byte_span message) {
    const int error = recvn(control_socket(handle), message, handle.options.connect_timeout);
    return error == 0 || RELAY_FAILED(handle, error);
}

/// The reply to a command is the one receive whose failure also says why.
bool receive_reply(relay& handle, relay_packet& reply) {
    const int error = recvn(control_socket(handle), reply.bytes(), handle.options.connect_timeout);
    if (error == 0)
        return true;
    RELAY_TRACE("FAILED");
    log_stderr("recvn error: %s\n", std::strerror(error));
    return relay_fail(handle, error);
}

int random_port(int lowest) {
    const int port = static_cast<std::uint16_t>(random_u32());
    return port < lowest ? port + lowest : port;
}

bool bind_port(relay& handle, int port) {
    const sockaddr_in local = make_sockaddr_in({}, port);
    return bind(handle.socket.get(), as_sockaddr(local), sizeof local) == 0 || relay_fail(handle, errno);
}

/// A port that is chosen here goes into `address`: a server takes datagrams only from the port that we name.
bool bind_udp_socket(relay& handle, sockaddr_in& address) {
    if (port_of(address) != 0 || handle.options.bind_ext1)
        return bind_port(handle, port_of(address));
    for (int attempt = 0; attempt < 10; ++attempt) {
        address = make_sockaddr_in(address.sin_addr, random_port(5000));
        if (bind_port(handle, port_of(address)))
            return true;
    }
    return RELAY_FAILED(handle, handle.last_error);
}

bool connect_control(relay& handle) {
    if (handle.type == relay_type::datagram && !(handle.control = open_socket(AF_INET, SOCK_STREAM)))
        return RELAY_FAILED(handle, errno);
    const int error = timed_connect(control_socket(handle), handle.options.server, handle.options.connect_timeout);
    return error == 0 || RELAY_FAILED(handle, error);
}

/// Sends a request that is answered with a version and one more byte, and gives that byte.
std::optional<std::uint8_t> ask(relay& handle, byte_view request) {
    std::array<std::uint8_t, 2> answer;
    return send_control(handle, request) && receive_control(handle, answer) ? std::optional{answer[1]} : std::nullopt;
}

bool authenticate(relay& handle) {
    const auto method = ask(handle, relay_build_method_request(handle));
    if (!method)
        return false;
    const auto request = relay_do_auth(handle, *method);
    if (!request)
        return RELAY_FAILED(handle, EACCES);
    if (request->empty())
        return true;
    const auto status = ask(handle, *request);
    return status && (*status == 0 || RELAY_FAILED(handle, EACCES));
}

/// Unless the server says otherwise, the public port is taken to be the local one.
bool learn_public_address(relay& handle) {
    sockaddr_in& address = handle.bound_address;
    socklen_t size = sizeof address;
    if (getsockname(handle.socket.get(), as_sockaddr(address), &size) < 0)
        return RELAY_SYS_ERROR(handle);
    address.sin_addr = handle.options.server.sin_addr;
    if (!handle.options.bind_ext1)
        return true;
    std::array<std::uint8_t, 2> port;
    if (!receive_control(handle, port))
        return false;
    address.sin_port = std::bit_cast<in_port_t>(port);
    log_stderr("udp bind ext1 mode: port = %d\n", port_of(address));
    return true;
}

bool learn_channel_id(relay& handle, relay_command command) {
    if (command != relay_command::udp_associate_channel)
        return true;
    if (!receive_control(handle, handle.channel_id))
        return false;
    const unsigned long id = ntohl(std::bit_cast<std::uint32_t>(handle.channel_id));
    log_stderr("cmd=%d channel_id=%lx\n", static_cast<int>(command), id);
    return true;
}

bool relay_handle_cmd_reply(relay& handle, relay_command command, const relay_packet& reply) {
    if (handle.type == relay_type::stream) {
        handle.bound_address = reply.endpoint();
        log_stderr("tcp bind succeed: %s\n", to_text(handle.bound_address).c_str());
        return true;
    }
    handle.udp_endpoint = reply.endpoint();
    if (!learn_public_address(handle))
        return false;
    log_stderr("udp bind succeed: %s:%d/%d\n", to_text(handle.udp_endpoint.sin_addr).c_str(),
               port_of(handle.bound_address), port_of(handle.udp_endpoint));
    return learn_channel_id(handle, command) && relay_keepalive(handle);
}

bool run_command(relay& handle, relay_command command, const sockaddr_in& address) {
    relay_packet reply;
    if (!send_control(handle, relay_build_cmd_request(command, address).bytes()) || !receive_reply(handle, reply))
        return false;
    if (const int reply_code = reply.head[1])
        return RELAY_FAILED(handle, reply_code);
    return relay_handle_cmd_reply(handle, command, reply);
}

relay_command bind_command(const relay& handle) {
    if (handle.type == relay_type::stream)
        return relay_command::bind;
    return handle.options.udp_ext1 ? relay_command::udp_associate_channel : relay_command::udp_associate;
}

} // namespace

bool relay_do_cmd(relay& handle, relay_command command, sockaddr_in address) {
    if (address.sin_family != AF_INET)
        return RELAY_FAILED(handle, EINVAL);
    if (handle.type == relay_type::datagram && !bind_udp_socket(handle, address))
        return false;
    if (!connect_control(handle) || !authenticate(handle) || !run_command(handle, command, address))
        return false;
    handle.state = relay_state::bound;
    log_stderr("bind socket %d\n", control_socket(handle));
    return true;
}

bool relay_bind(relay& handle, sockaddr_in address) {
    RELAY_TRACE("CHECK POINT");
    const in_addr_t host = address.sin_addr.s_addr;
    if (address.sin_family != AF_INET || (host != INADDR_ANY && host != handle.options.server.sin_addr.s_addr))
        return RELAY_FAILED(handle, EINVAL);
    if (handle.options.bind_ext1) {
        log_stderr("relay bind ext1 mode used !!!\n");
        address.sin_port = 0;
    } else if (handle.type == relay_type::datagram && port_of(address) == 0) {
        address = make_sockaddr_in(address.sin_addr, random_port(1024));
    }
    return relay_do_cmd(handle, bind_command(handle), address);
}

bool relay_connect(relay& handle, const sockaddr_in& destination) {
    if (handle.type != relay_type::stream)
        return relay_fail(handle, EINVAL);
    return relay_do_cmd(handle, relay_command::connect, destination);
}

} // namespace tipring
