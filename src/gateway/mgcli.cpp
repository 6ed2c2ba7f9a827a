#include "gateway/mgcli.h"

#include "runtime/log.h"

namespace tipring {
namespace {

constexpr std::size_t message_limit = 256;
constexpr std::size_t handshake_reply_limit = 1024;

/// What came of a request: the body of the reply that grants it, or a refusal, whose text has been logged, or neither.
struct mg_reply {
    std::optional<byte_buffer> body;
    bool refused = false;
    bool unsent = false; // the connection was gone, or took not all of the request
};

mg_reply granted_body(byte_view reply, mg_opcode request) {
    if (reply.empty())
        return {};
    const byte_view body = reply.subspan(1);
    if (reply[0] == mg_reply_opcode(request))
        return {byte_buffer{body.begin(), body.end()}};
    if (request == MG_OPEN_CHANNEL)
        LOG("%d", reply[0]);
    LOG("%s", printable(text_before(as_text(body), '\0')).c_str());
    return {.refused = true};
}

/// Bytes that wait before a request answer none: a reply sent twice, or one longer than its length said. Read later,
/// they would be taken for the answer to that request, and each reply from then on for the one before it.
void drop_unasked(int fd, instant deadline) {
    std::array<std::uint8_t, message_limit> bytes;
    ssize_t dropped = 0;
    while (monotonic_now() < deadline && (dropped = recv(fd, bytes.data(), bytes.size(), MSG_DONTWAIT)) > 0)
        LOG("%zd bytes that answer no request dropped", dropped);
}

/// Sends a request and tells what came of it. A connection on which no whole reply came is closed: a late one would be
/// taken for the answer to the next request.
mg_reply exchange(unique_fd& connection, const mg_writer& request, std::size_t reply_limit = message_limit,
                  instant deadline = monotonic_now() + mg_time_limit) {
    if (!connection)
        return {.unsent = true};
    if (request.failed() || request.payload().size() > message_limit)
        return {};
    drop_unasked(connection.get(), deadline);
    const bool sent = mgcli_send_packet(connection.get(), request.payload(), deadline);
    if (sent)
        if (const auto reply = mgcli_recv_packet(connection.get(), reply_limit, deadline))
            return granted_body(*reply, mg_opcode{request.payload()[0]});
    connection = {};
    return {.unsent = !sent};
}

template <class Record>
std::optional<Record> decode_reply(const mg_reply& reply, Record (*decode)(mg_reader&)) {
    if (!reply.body)
        return std::nullopt;
    mg_reader in{*reply.body};
    Record record = decode(in);
    return in.failed() ? std::nullopt : std::optional{std::move(record)};
}

channel_info decode_channel_after_id(mg_reader& in) {
    in.i32();
    return decode_channel_info(in);
}

channel_info* find_channel(mg_session* session, int channel_id) {
    if (session)
        for (channel_info& channel : session->info.channels)
            if (channel.id == channel_id)
                return &channel;
    return nullptr;
}

void log_gateway(const media_gateway_info& gateway) {
    LOG("type: %s", gateway.name.c_str());
    LOG("ndev: %zu", gateway.devices.size());
    for (const device_info& device : gateway.devices) {
        LOG("#1: %s", device.name.c_str());
        for (int index = 0; const media_fmt& codec : device.formats)
            LOG("%d.%s", index++, codec.name.c_str());
    }
}

std::unique_ptr<mgcli> mgcli_init(ztext address) {
    LOG("mg_addr: %s", address.c_str());
    const instant deadline = monotonic_now() + mg_time_limit;
    unique_fd connection = mgcli_connect(address, {}, deadline);
    if (!connection) {
        LOG_FAILED();
        return nullptr;
    }
    LOG("mg_addr: %s  socket=%d ", address.c_str(), connection.get());
    const auto reply = exchange(connection, mg_writer{MG_GET_INFO}, handshake_reply_limit, deadline);
    auto gateway = decode_reply(reply, decode_media_gateway_info);
    if (!gateway) {
        if (!reply.refused)
            LOG_FAILED();
        return nullptr;
    }
    log_gateway(*gateway);
    return std::make_unique<mgcli>(std::string{address}, std::move(connection), std::move(*gateway));
}

} // namespace

std::unique_ptr<mgcli> create_mgcli(ztext address) {
    auto client = mgcli_init(address);
    if (!client)
        LOG_FAILED();
    return client;
}

mgcli::mgcli(std::string address, unique_fd handshake_connection, media_gateway_info gateway)
    : address_(std::move(address)), handshake_connection_(std::move(handshake_connection)),
      gateway_(std::move(gateway)) {}

mgcli::~mgcli() {
    for (const auto& session : sessions_)
        if (session)
            close_session(session->info.id);
}

mg_session* mgcli::session_at(int session_id) const {
    const auto slot = static_cast<std::size_t>(session_id);
    return slot < sessions_.size() ? sessions_[slot].get() : nullptr;
}

/// For the operations, to which an id that names no session is a failure worth a line.
mg_session* mgcli::get_session(int session_id) const {
    mg_session* session = session_at(session_id);
    if (!session)
        LOG_FAILED();
    return session;
}

bool mgcli::session_is_usable(int session_id) const {
    const mg_session* session = session_at(session_id);
    return session && session->connection;
}

int mgcli::session_count() const {
    return static_cast<int>(std::ssize(sessions_) - std::count(sessions_.begin(), sessions_.end(), nullptr));
}

std::optional<int> mgcli::create_session() {
    const auto slot = std::find(sessions_.begin(), sessions_.end(), nullptr);
    unique_fd connection = slot == sessions_.end() ? unique_fd{} : mgcli_connect(address_);
    if (!connection) {
        LOG_FAILED();
        return std::nullopt;
    }
    const int id = static_cast<int>(slot - sessions_.begin());
    *slot = std::make_unique<mg_session>(mg_session{std::move(connection), {id}});
    LOG("ses_id=%d", id);
    return id;
}

bool mgcli::close_session(int session_id) {
    LOG("ses_id=%d", session_id);
    const mg_session* session = get_session(session_id);
    if (!session)
        return false;
    for ([[maybe_unused]] const channel_info& channel : session->info.channels)
        LOG("mgcli close session");
    sessions_[static_cast<std::size_t>(session_id)].reset();
    return true;
}

const mg_session_info* mgcli::get_session_info(int session_id) const {
    const mg_session* session = get_session(session_id);
    if (!session)
        return nullptr;
    LOG("session: %d channels: %zu", session_id, session->info.channels.size());
    return &session->info;
}

bool mgcli::set_session_attr(int session_id, ztext name, ztext value) {
    LOG("name=%s value=%s", name.c_str(), value.c_str());
    mg_session* session = get_session(session_id);
    if (!session)
        return false;
    if (exchange(session->connection, mg_writer{MG_SET_SESSION_ATTR}.counted_text(name).counted_text(value)).body)
        return true;
    LOG_CHECKPOINT();
    return false;
}

std::optional<int> mgcli::open_channel(int session_id, const channel_info& channel) {
    mg_session* session = session_at(session_id);
    if (!session || session->info.channels.size() == mg_list_limit) {
        LOG_FAILED();
        return std::nullopt;
    }
    LOG_RED("%d", channel.id);
    mg_writer request{MG_OPEN_CHANNEL};
    encode_channel_info(request, channel);
    const mg_reply reply = exchange(session->connection, request);
    const auto opened = decode_reply(reply, decode_channel_info);
    if (!opened) {
        if (!reply.refused)
            LOG_CHECKPOINT();
        return std::nullopt;
    }
    session->info.channels.push_back(*opened);
    LOG("channels in session(%d): %zu", session_id, session->info.channels.size());
    return opened->id;
}

bool mgcli::close_channel(int session_id, int channel_id) {
    mg_session* session = get_session(session_id);
    const channel_info* stored = find_channel(session, channel_id);
    if (!stored || !exchange(session->connection, mg_writer{MG_CLOSE_CHANNEL}.i32(channel_id)).body)
        return false;
    LOG("channel_id: %d", channel_id);
    std::vector<channel_info>& channels = session->info.channels;
    channels.erase(channels.begin() + (stored - channels.data()));
    return true;
}

const channel_info* mgcli::get_channel_info(int session_id, int channel_id) const {
    return find_channel(get_session(session_id), channel_id);
}

bool mgcli::set_channel_info(int session_id, int channel_id, const channel_info& channel) {
    mg_session* session = session_at(session_id);
    if (channel_info* stored = find_channel(session, channel_id)) {
        mg_writer request{MG_SET_CHANNEL_INFO};
        encode_channel_info(request.i32(channel_id), channel);
        if (const auto in_force = decode_reply(exchange(session->connection, request), decode_channel_after_id)) {
            *stored = *in_force;
            stored->id = channel_id; // whatever id the description carries, it answers for this channel
            return true;
        }
    }
    LOG_FAILED();
    return false;
}

bool mgcli::set_channel_enable(int session_id, int channel_id, channel_enable mode) {
    mg_session* session = get_session(session_id);
    mg_writer request{MG_SET_CHANNEL_ENABLE};
    request.i32(channel_id).u8(static_cast<std::uint8_t>(mode));
    return session && exchange(session->connection, request).body;
}

bool mgcli::send_event(const mg_event& event) {
    mg_session* session = get_session(event.session_id);
    if (!session)
        return false;
    mg_writer request{MG_SEND_EVENT};
    request.u8(event.type).i32(event.channel_id).u16(static_cast<std::uint16_t>(event.data.size())).bytes(event.data);
    const mg_reply reply = exchange(session->connection, request);
    if (reply.unsent)
        LOG("sock=%d", handshake_connection_.get());
    return reply.body.has_value();
}

} // namespace tipring
