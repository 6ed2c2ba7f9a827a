#include "relay/relay.h"

#include "relay/failure.h"

namespace tipring {

std::unique_ptr<relay> relay_socket(relay_type type) {
    unique_fd socket = open_socket(AF_INET, type == relay_type::stream ? SOCK_STREAM : SOCK_DGRAM);
    return socket ? std::make_unique<relay>(relay{type, std::move(socket)}) : nullptr;
}

bool relay_setopt(relay& handle, relay_options options) {
    if (options.server.sin_family != AF_INET)
        return relay_fail(handle, EINVAL);
    handle.options = std::move(options);
    handle.last_error = 0;
    return true;
}

std::optional<sockaddr_in> relay_getsockname(relay& handle) {
    if (handle.state == relay_state::bound)
        return handle.bound_address;
    relay_fail(handle, EINVAL);
    return std::nullopt;
}

bool relay_listen(relay& handle) {
    if (handle.type != relay_type::stream || handle.state != relay_state::bound)
        return RELAY_FAILED(handle, EINVAL);
    handle.listening = true;
    return true;
}

void _relay_close(relay& handle) {
    handle.socket = {};
    handle.control = {};
}

} // namespace tipring
