// A line's client of the media gateway. Each media session is a connection of its own, and each request waits for its
// reply, for mg_time_limit at most.
#pragma once

#include "gateway/mgconn.h"
#include "gateway/mgproto.h"

#include <memory>

namespace tipring {

struct mg_session_info {
    int id = 0;
    std::vector<channel_info> channels; // as the gateway confirmed them, in the order of opening
};

struct mg_session {
    unique_fd connection; // closed once it has failed
    mg_session_info info;
};

class mgcli {
public:
    mgcli(std::string address, unique_fd handshake_connection, media_gateway_info gateway);
    ~mgcli();

    const media_gateway_info& getinfo() const { return gateway_; }

    /// The new session's id, the lowest that is free.
    std::optional<int> create_session();
    bool close_session(int session_id);
    const mg_session_info* get_session_info(int session_id) const;
    bool set_session_attr(int session_id, ztext name, ztext value);

    /// False when there is no such session, or when a request on it timed out or found its connection closed. The
    /// gateway has then lost the session and every request fails at once, but its id stays taken until close_session.
    bool session_is_usable(int session_id) const;

    /// The number of ids that are taken.
    int session_count() const;

    /// The id that the gateway gave the channel.
    std::optional<int> open_channel(int session_id, const channel_info& channel);
    bool close_channel(int session_id, int channel_id);

    /// Null when there is no such channel. Valid until the session's next request.
    const channel_info* get_channel_info(int session_id, int channel_id) const;
    bool set_channel_info(int session_id, int channel_id, const channel_info& channel);
    bool set_channel_enable(int session_id, int channel_id, channel_enable mode);
    bool send_event(const mg_event& event);

private:
    mg_session* session_at(int session_id) const;
    mg_session* get_session(int session_id) const;

    std::string address_;
    unique_fd handshake_connection_; // idle, but the gateway expects it to stay open
    media_gateway_info gateway_;
    std::array<std::unique_ptr<mg_session>, mg_list_limit> sessions_;
};

/// Connects and asks the gateway for its devices and codecs. Null when that fails.
std::unique_ptr<mgcli> create_mgcli(ztext address);

} // namespace tipring
