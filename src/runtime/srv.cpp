#include "runtime/srv.h"

#include "runtime/dns.h"
#include "runtime/log.h"

#include <algorithm>
#include <ares.h>
#include <arpa/nameser.h>
#include <memory>
#include <netdb.h>
#include <poll.h>

namespace tipring {

std::vector<srv_record> SRV_RECORD;

namespace {

constexpr std::size_t record_limit = 16;
constexpr ztext sip_service = "_sip._udp";

using dns_channel = std::unique_ptr<ares_channeldata, void (*)(ares_channel)>;

srv_record* find_record(std::string_view name) {
    const auto found = std::find_if(SRV_RECORD.begin(), SRV_RECORD.end(),
                                    [&](const srv_record& record) { return same_dns_name(record.name, name); });
    return found == SRV_RECORD.end() ? nullptr : &*found;
}

void add_srv_record(const std::string& name, int port, int priority) {
    if (srv_record* known = find_record(name)) {
        known->port = port > 0 ? port : known->port;
        known->priority = priority > 0 ? priority : known->priority;
    } else if (SRV_RECORD.size() < record_limit) {
        SRV_RECORD.push_back({name, {INADDR_NONE}, port, priority});
    }
}

void reorder_record() {
    std::stable_sort(SRV_RECORD.begin(), SRV_RECORD.end(),
                     [](const srv_record& a, const srv_record& b) { return a.priority < b.priority; });
}

bool malformed(dns_reader& in, const char* flaw) {
    LOG("error: %s", flaw);
    in.fail();
    return false;
}

/// `data` stands at the start of the record's data, which ends where `in` stands.
bool parse_srv_data(dns_reader data, dns_reader& in) {
    const int priority = data.u16();
    data.u16(); // the weight
    const int port = data.u16();
    const auto target = data.name();
    if (!target || data.rest().size() < in.rest().size())
        return malformed(in, "failed to expand SRV name");
    add_srv_record(*target, port, priority);
    return true;
}

/// False when the walk ends here.
bool parse_rr(dns_reader& in) {
    const auto owner = in.name();
    if (!owner)
        return malformed(in, "failed to expand query name");
    const int type = in.u16(), dns_class = in.u16();
    in.u32(); // the time to live
    const std::size_t size = in.u16();
    if (in.failed())
        return malformed(in, "not enough data in DNS answer 1");
    dns_reader data = in;
    in.bytes(size);
    if (in.failed())
        return malformed(in, "not enough data in DNS answer 2");
    if (dns_class != ns_c_in) {
        LOG("error: unsupported dnsclass (%i) in DNS answer", dns_class);
        return false;
    }
    if (srv_record* target = find_record(*owner); target && type == ns_t_a && size == sizeof(in_addr))
        target->address = {htonl(data.u32())};
    return type != ns_t_srv || parse_srv_data(data, in);
}

bool skip_question(dns_reader& in) {
    in.name();
    in.bytes(NS_QFIXEDSZ);
    return !in.failed();
}

bool skip_rr(dns_reader& in) {
    in.name();
    in.bytes(NS_RRFIXEDSZ - 2);
    in.bytes(in.u16());
    return !in.failed();
}

bool walk(dns_reader& in, int count, bool (*read_one)(dns_reader&)) {
    while (count-- > 0)
        if (!read_one(in))
            return false;
    return true;
}

bool parse_answer(byte_view answer) {
    dns_reader in{answer};
    const dns_header header = in.header();
    LOG("ancount: %i, nscount: %i, arcount: %i", header.answers, header.authorities, header.additionals);
    if (skip_question(in) && walk(in, header.answers, parse_rr) && walk(in, header.authorities, skip_rr))
        walk(in, header.additionals, parse_rr);
    return !in.failed();
}

void cares_callback(void* answered, int status, int, unsigned char* answer, int size) {
    if (status != ARES_SUCCESS)
        return LOG("ares failed: %s", ares_strerror(status));
    *static_cast<bool*>(answered) = parse_answer({answer, static_cast<std::size_t>(size)});
}

dns_channel open_channel() {
    ares_channel channel = nullptr;
    ares_options options{.flags = ARES_FLAG_NOCHECKRESP};
    if (ares_init_options(&channel, &options, ARES_OPT_FLAGS) != ARES_SUCCESS)
        LOG("error: failed to initialize ares");
    return {channel, ares_destroy};
}

std::vector<pollfd> poll_slots(ares_channel channel) {
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const auto wanted = static_cast<unsigned>(ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM));
    std::vector<pollfd> slots;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
        const bool reads = wanted >> i & 1, writes = wanted >> (i + ARES_GETSOCK_MAXNUM) & 1;
        if (reads || writes)
            slots.push_back({sockets[i], static_cast<short>((reads ? POLLIN : 0) | (writes ? POLLOUT : 0)), 0});
    }
    return slots;
}

/// Waits once for the channel's sockets and lets it work. False when its query is over or the wait failed.
bool serve(ares_channel channel) {
    timeval left{};
    if (!ares_timeout(channel, nullptr, &left))
        return false;
    const auto wait = std::chrono::ceil<milliseconds>(seconds{left.tv_sec} + std::chrono::microseconds{left.tv_usec});
    std::vector<pollfd> slots = poll_slots(channel);
    log_flush();
    if (retry_on_eintr([&] { return poll(slots.data(), slots.size(), poll_timeout(wait)); }) < 0) {
        log_stderr("ares select: %s\n", errno_text());
        return false;
    }
    for (const pollfd& slot : slots)
        ares_process_fd(channel, slot.revents & ~POLLOUT ? slot.fd : ARES_SOCKET_BAD,
                        slot.revents & POLLOUT ? slot.fd : ARES_SOCKET_BAD);
    return !slots.empty();
}

/// Fills the table. False when no sound answer came.
bool srv_ares(ztext query_name) {
    bool answered = false;
    const dns_channel channel = open_channel();
    if (!channel)
        return false;
    ares_query(channel.get(), query_name.c_str(), ns_c_in, ns_t_srv, cares_callback, &answered);
    while (serve(channel.get())) {
    }
    return answered;
}

std::optional<sockaddr_in> server_at(std::size_t index) {
    if (index >= SRV_RECORD.size())
        return std::nullopt;
    return make_sockaddr_in(SRV_RECORD[index].address, SRV_RECORD[index].port);
}

std::size_t leading_digits(std::string_view text) {
    return std::min(text.find_first_not_of("0123456789"), text.size());
}

} // namespace

std::optional<sockaddr_in> getsrvadr(ztext domain) {
    const auto server = getsrvaddress(domain, sip_service);
    if (server)
        LOG("using SRV record: %s.%s:%i", sip_service.c_str(), domain.c_str(), port_of(*server));
    return server;
}

std::optional<sockaddr_in> getsrvaddress(ztext domain, ztext service) {
    SRV_RECORD.clear();
    const bool answered = srv_ares(format("%s.%s", service.c_str(), domain.c_str()));
    reorder_record();
    for (const auto& [name, address, port, priority] : SRV_RECORD)
        LOG("%s %s:%d priority=%d", name.c_str(), to_text(address).c_str(), port, priority);
    const auto best = get_primary_server();
    return answered && best && best->sin_addr.s_addr != INADDR_ANY ? best : std::nullopt;
}

std::optional<sockaddr_in> get_primary_server() { return server_at(0); }
std::optional<sockaddr_in> get_secondary_server() { return server_at(1); }

bool is_ip(std::string_view name) {
    for (int number = 1; number <= 4; ++number) {
        const std::string_view group = next_field(name, '.');
        const std::size_t digits = leading_digits(group);
        if (digits < 1 || digits > 3 || (number < 4 && digits < group.size()))
            return false;
    }
    return true;
}

std::optional<in_addr> getaddress(ztext name) {
    if (is_ip(name))
        return parse_ipv4(name);
    log_flush();
    if (const hostent* host = gethostbyname(name.c_str()))
        return *reinterpret_cast<const in_addr*>(host->h_addr_list[0]);
    LOG("'%s' is unresolveable", name.c_str());
    return std::nullopt;
}

} // namespace tipring
