#include "standin/media_gateway.h"

#include "gateway/codecs.h"
#include "gateway/mgconn.h"
#include "standin/listener.h"

namespace tipring::standin {
namespace {

constexpr std::uint8_t refusal_opcode = 0xff;
constexpr int port_pairs = 1000;
constexpr const char* malformed = "malformed request";
constexpr const char* no_such_channel = "no such channel";

const char* name_of(mg_opcode opcode) {
    // clang-format off
    switch (opcode) {
    case MG_GET_INFO:           return "get_info";
    case MG_OPEN_CHANNEL:       return "open_channel";
    case MG_SET_CHANNEL_INFO:   return "set_channel_info";
    case MG_SET_CHANNEL_ENABLE: return "set_channel_enable";
    case MG_CLOSE_CHANNEL:      return "close_channel";
    case MG_SEND_EVENT:         return "send_event";
    case MG_SET_SESSION_ATTR:   return "set_session_attr";
    }
    // clang-format on
    return "request";
}

mg_writer refusal(const std::string& reason) { return mg_writer{refusal_opcode}.bytes(as_bytes(reason)).u8(0); }

mg_writer describe_gateway(const std::vector<std::string>& codecs) {
    device_info device{device_type::audio, "line"};
    for (const std::string& name : codecs) {
        const media_fmt* known = codec_list_find(codec_table, name);
        device.formats.push_back(known ? *known : media_fmt{name, 255});
    }
    mg_writer reply{mg_reply_opcode(MG_GET_INFO)};
    encode_media_gateway_info(reply, {"tipring-mg", {device}});
    return reply.failed() ? refusal("too many codecs, or one without a name") : reply;
}

std::string describe_media(const channel_info& channel) {
    const std::string target = channel.remote_rtp ? to_text(*channel.remote_rtp) : "nowhere";
    if (!channel.format)
        return "to " + target;
    const media_fmt& codec = *channel.format;
    if (codec.name == "t38fax")
        return "t38fax to " + target;
    const unsigned packet_ms = unsigned{codec.frames_per_packet} * codec.frame_ms;
    return format("%s/%d to %s", codec.name.c_str(), codec.payload_type, target.c_str()) +
           (packet_ms ? format(", %u ms", packet_ms) : "");
}

/// What the request leaves out stays as it was, and so do the local addresses, which are the reserved ports.
void apply(channel_info& channel, const channel_info& wanted) {
    if (wanted.remote_rtp)
        channel.remote_rtp = wanted.remote_rtp;
    if (wanted.remote_rtcp)
        channel.remote_rtcp = wanted.remote_rtcp;
    if (wanted.format)
        channel.format = wanted.format;
}

/// A request must hold its fields and nothing after them.
bool is_malformed(const mg_reader& request) { return request.failed() || !request.at_end(); }

/// The daemon opens and describes its channels as type 1, in mode 3, but telephone events in mode 0.
std::optional<std::string> unexpected_kind(const channel_info& channel) {
    const bool for_events = channel.format && channel.format->name == "rfc2833";
    const std::uint8_t mode = for_events ? mg_mode_telephone_event : mg_mode_media;
    if (channel.type != mg_channel_type)
        return format("channel type %d", channel.type);
    if (channel.mode != mode)
        return format("mode %d for %s", channel.mode, for_events ? "telephone events" : "media");
    return std::nullopt;
}

gateway_channel* find_channel(gateway_session& session, int id) {
    for (gateway_channel& channel : session.channels)
        if (channel.info.id == id)
            return &channel;
    return nullptr;
}

/// Appends what has arrived. False when the connection has ended.
bool read_available(int fd, byte_buffer& input) {
    std::uint8_t chunk[512];
    ssize_t size;
    while ((size = recv(fd, chunk, sizeof chunk, 0)) > 0)
        input.insert(input.end(), chunk, chunk + size);
    return size < 0 && errno == EAGAIN;
}

/// Takes the first message off the input, if all of it is there.
std::optional<byte_buffer> take_payload(byte_buffer& input) {
    mg_reader frame{input};
    const byte_view payload = frame.bytes(frame.u16());
    if (frame.failed())
        return std::nullopt;
    byte_buffer taken{payload.begin(), payload.end()};
    input.erase(input.begin(), input.begin() + 2 + std::ssize(taken));
    return taken;
}

} // namespace

bool media_gateway::start() {
    stop();
    listener_ = open_listener(parse_mg_address(options.address), SOCK_STREAM);
    return bool{listener_};
}

void media_gateway::stop() {
    close_listener(listener_);
    while (!connections_.empty())
        report(connections_.pop(), "ended");
}

void media_gateway::step() {
    if (silent || !listener_)
        return;
    while (unique_fd accepted{accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)})
        connections_.push_back({std::move(accepted)});
    for (connection* next = connections_.first(); connection* client = next;) {
        next = connections_.next(*client);
        if (!serve(*client))
            report(connections_.remove_get(*client), "ended");
    }
}

std::vector<int> media_gateway::descriptors() const {
    std::vector<int> all{listener_.get()};
    for (const connection& client : connections_)
        all.push_back(client.socket.get());
    return all;
}

std::vector<const gateway_session*> media_gateway::sessions() const {
    std::vector<const gateway_session*> live;
    for (const connection& client : connections_)
        if (client.session)
            live.push_back(&*client.session);
    return live;
}

void media_gateway::report(const connection& client, const std::string& what) const {
    if (client.session && options.report)
        options.report(format("session %d: %s", client.session->number, printable(what).c_str()));
}

/// False when the connection has ended, or its client does not take its replies.
bool media_gateway::serve(connection& client) {
    const bool open = read_available(client.socket.get(), client.input);
    while (const auto request = take_payload(client.input)) {
        const byte_buffer reply = mg_frame(answer(client, *request).payload());
        if (send(client.socket.get(), reply.data(), reply.size(), MSG_NOSIGNAL) != std::ssize(reply))
            return false;
    }
    return open;
}

mg_writer media_gateway::answer(connection& client, byte_view payload) {
    mg_reader request{payload};
    const mg_opcode opcode{request.u8()};
    const bool wanted = !refused.contains(opcode);
    if (opcode == MG_GET_INFO && wanted)
        return is_malformed(request) ? refusal(malformed) : describe_gateway(options.codecs);
    if (opcode != MG_GET_INFO && !client.session)
        client.session = gateway_session{++last_session_};
    mg_writer reply{mg_reply_opcode(opcode)};
    const auto [granted, text] =
        wanted ? perform(*client.session, opcode, request, reply) : outcome{false, "told to refuse"};
    report(client, granted ? text : format("refused %s: %s", name_of(opcode), text.c_str()));
    return granted ? reply : refusal(text);
}

media_gateway::outcome media_gateway::perform(gateway_session& session, mg_opcode opcode, mg_reader& request,
                                              mg_writer& reply) {
    // clang-format off
    switch (opcode) {
    case MG_OPEN_CHANNEL:       return open_channel(session, request, reply);
    case MG_SET_CHANNEL_INFO:   return set_channel_info(session, request, reply);
    case MG_SET_CHANNEL_ENABLE: return set_channel_enable(session, request);
    case MG_CLOSE_CHANNEL:      return close_channel(session, request);
    case MG_SEND_EVENT:         return send_event(session, request);
    case MG_SET_SESSION_ATTR:   return set_session_attr(session, request);
    default:                    return {false, format("unknown opcode %d", opcode)};
    }
    // clang-format on
}

bool media_gateway::reserve_ports(gateway_channel& channel) {
    const auto host = parse_ipv4(options.media_host);
    for (int tried = 0; host && tried < port_pairs; ++tried) {
        const int port = (options.first_port + 1) / 2 * 2 + 2 * next_port_pair_;
        next_port_pair_ = (next_port_pair_ + 1) % port_pairs;
        if (port >= UINT16_MAX)
            continue;
        channel.info.local_rtp = make_sockaddr_in(*host, port);
        channel.info.local_rtcp = make_sockaddr_in(*host, port + 1);
        channel.rtp_socket = open_listener(*channel.info.local_rtp, SOCK_DGRAM);
        channel.rtcp_socket = open_listener(*channel.info.local_rtcp, SOCK_DGRAM);
        if (channel.rtp_socket && channel.rtcp_socket)
            return true;
    }
    return false;
}

media_gateway::outcome media_gateway::open_channel(gateway_session& session, mg_reader& request, mg_writer& reply) {
    gateway_channel channel{decode_channel_info(request)};
    if (is_malformed(request))
        return {false, malformed};
    if (const auto kind = unexpected_kind(channel.info))
        return {false, *kind};
    if (find_channel(session, channel.info.id))
        return {false, "the channel is open already"};
    if (!reserve_ports(channel))
        return {false, "no free ports on " + options.media_host};
    const channel_info& opened = session.channels.emplace_back(std::move(channel)).info;
    encode_channel_info(reply, opened);
    return {true, format("channel %d opened on %s", opened.id, to_text(*opened.local_rtp).c_str())};
}

media_gateway::outcome media_gateway::set_channel_info(gateway_session& session, mg_reader& request, mg_writer& reply) {
    const int id = request.i32();
    const channel_info wanted = decode_channel_info(request);
    gateway_channel* channel = find_channel(session, id);
    if (is_malformed(request) || !channel)
        return {false, is_malformed(request) ? malformed : no_such_channel};
    if (const auto kind = unexpected_kind(wanted))
        return {false, *kind};
    const bool for_events = wanted.format && wanted.format->name == "rfc2833";
    if (for_events)
        channel->telephone_event = wanted.format->payload_type;
    else
        apply(channel->info, wanted);
    encode_channel_info(reply.i32(id), channel->info);
    return {true, for_events ? format("channel %d telephone-event/%d", id, *channel->telephone_event)
                             : format("channel %d %s", id, describe_media(channel->info).c_str())};
}

media_gateway::outcome media_gateway::set_channel_enable(gateway_session& session, mg_reader& request) {
    constexpr std::array names{"off", "on", "conference"};
    const int id = request.i32();
    const std::uint8_t mode = request.u8();
    if (is_malformed(request) || mode >= names.size())
        return {false, malformed};
    gateway_channel* channel = find_channel(session, id);
    if (!channel)
        return {false, no_such_channel};
    channel->enable = channel_enable{mode};
    return {true, format("channel %d %s", id, names[mode])};
}

media_gateway::outcome media_gateway::close_channel(gateway_session& session, mg_reader& request) {
    const int id = request.i32();
    if (is_malformed(request))
        return {false, malformed};
    if (!std::erase_if(session.channels, [id](const gateway_channel& channel) { return channel.info.id == id; }))
        return {false, no_such_channel};
    return {true, format("channel %d closed", id)};
}

media_gateway::outcome media_gateway::send_event(gateway_session& session, mg_reader& request) {
    const std::uint8_t type = request.u8();
    const int id = request.i32();
    const byte_view data = request.bytes(request.u16());
    gateway_channel* channel = find_channel(session, id);
    if (is_malformed(request) || !channel)
        return {false, is_malformed(request) ? malformed : no_such_channel};
    if (type != mg_event_dtmf || data.size() != 2)
        return {true, format("channel %d event %d with data %s", id, type, to_hex(data).c_str())};
    channel->keys += static_cast<char>(data[1]);
    return {true, format("channel %d key %c as telephone-event/%d", id, data[1], data[0])};
}

media_gateway::outcome media_gateway::set_session_attr(gateway_session& session, mg_reader& request) {
    const std::string name = request.counted_text();
    const std::string value = request.counted_text();
    if (is_malformed(request))
        return {false, malformed};
    session.attributes[name] = value;
    return {true, format("%s = \"%s\"", name.c_str(), value.c_str())};
}

} // namespace tipring::standin
