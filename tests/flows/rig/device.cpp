#include "flows/rig/device.h"

#include "app/cmdline.h"
#include "app/loop.h"
#include "app/startup.h"
#include "model/invariants.h"
#include "rig/files.h"
#include "runtime/log.h"
#include "runtime/syscfg.h"

namespace tipring::test {
namespace {

constexpr int restless_turns = 20'000;
constexpr const char* store_path = "/tmp/syscfg";

// Null until app_init() has succeeded, and again when the device goes; settle() then runs just the
// pumps.
app* running = nullptr;
bool loop_is_taken = false; // a turn is under way, or sendings are being gathered

// Puts back the value it found rather than false, so an at_once() within another leaves the flag
// up until the outer one ends.
class taking_loop {
public:
    ~taking_loop() { loop_is_taken = before_; }

private:
    bool before_ = std::exchange(loop_is_taken, true);
};

void turn(milliseconds longest_wait) {
    const taking_loop taken;
    app_turn(*running, longest_wait);
    poll(nullptr, 0, 0); // the pumps
    if (const std::string broken = app_check_invariants(*running); !broken.empty())
        fail("an invariant is broken: " + broken, {});
}

bool is_busy() {
    std::vector<pollfd> slots;
    for (const ksock& sock : running->sockets.sockets)
        slots.push_back({sock.fd, POLLIN, 0});
    // Zero time, not a null pointer, with which ppoll would wait without end.
    const timespec no_wait{};
    return app_has_work(*running) || ppoll(slots.data(), slots.size(), &no_wait, nullptr) > 0;
}

// Empty words are dropped: without options the line ends in a blank, which must not become an
// empty argument.
texts command_line(const setup& given) {
    const std::string line = "tipringd " + given.account + " " + given.options;
    texts words;
    for (std::string_view rest = line; !rest.empty();)
        if (const std::string_view word = next_field(rest, ' '); !word.empty())
            words.emplace_back(word);
    words.insert(words.end(), given.arguments.begin(), given.arguments.end());
    return words;
}

void write_files(const setup& given) {
    std::string store;
    for (const std::string& entry : given.store)
        store += entry + "\n";
    write_file(store_path, store);
    setenv("TIPRING_SYSCFG", store_path, 1);
    mount_file("/etc/hosts", given.hosts);
    mount_file("/etc/resolv.conf", given.resolv_conf);
}

std::string describe(const standin::gateway_channel& channel) {
    // Indexed by the value of `enable`, so the order must follow that enum's.
    constexpr const char* enables[] = {"off", "on", "conference"};
    std::string text = enables[static_cast<int>(channel.enable)];
    if (const auto& used = channel.info.format)
        text += " " + used->name + (used->name == "t38fax" ? "" : format("/%d", used->payload_type));
    if (channel.info.format && channel.info.remote_rtp)
        text += " to " + to_text(*channel.info.remote_rtp);
    return text;
}

} // namespace

void settle() {
    if (loop_is_taken)
        return;
    if (!running)
        return static_cast<void>(poll(nullptr, 0, 0));
    // Two quiet turns, since the beginning of one may take up what the last has left.
    for (int turns = 0, quiet = 0; quiet < 2; quiet = is_busy() ? 0 : quiet + 1) {
        // A busy loop keeps putting `quiet` back to 0, so this count is what ends one that never
        // rests.
        if (++turns > restless_turns)
            fail("the loop does not come to rest", {});
        turn(0ms);
    }
}

void advance(milliseconds time) {
    if (!running || loop_is_taken)
        return advance_clock(time);
    const instant end = monotonic_now() + time;
    // What is already pending is handled at the present time, before the clock moves.
    settle();
    while (monotonic_now() < end) {
        // A turn may return early, so the wait is worked out anew: if one of 1 s returns after 300
        // ms, the next may last 700 ms.
        turn(time_until(end));
        if (is_busy())
            settle();
    }
    settle();
}

void at_once(const std::function<void()>& actions) {
    {
        // In a block of its own, since the flag must be down again before settle(), which would
        // otherwise return without a turn.
        const taking_loop taken;
        actions();
    }
    settle();
}

scripted_handset::scripted_handset(int line_number)
    : handset(line_number - 1), transcript(format("handset %d", line_number)),
      pump_(
          [this] {
              while (const auto text = deaf ? std::nullopt : receive())
                  record(*text);
          },
          [this] { return std::vector{descriptor()}; }) {}

void scripted_handset::send(std::string_view command, place at) {
    if (!handset::send(command))
        fail(format("%s cannot send: %s", address().c_str(), errno_text()), at);
    settle();
}

watched_gateway::watched_gateway(int line_number) : transcript(format("gateway %d", line_number)) {
    options.address = format("/tmp/mg%d", line_number - 1);
    options.first_port += (line_number - 1) * 1000;
    options.report = [this](const std::string& text) { record(text); };
}

texts watched_gateway::media() {
    settle();
    texts found;
    for (const standin::gateway_session* session : sessions()) {
        // Added before its channels are looked at, so a session without any still has a text, an
        // empty one.
        found.emplace_back();
        for (const standin::gateway_channel& channel : session->channels)
            found.back() += (found.back().empty() ? "" : ", ") + describe(channel);
    }
    return found;
}

std::string stored_account(int index, const std::string& number, int group, const std::string& server) {
    std::string keys;
    for (const std::string& key : texts{format("GROUP=%d", group), "DIAL_DIGITS=" + number, "LOGIN=user" + number,
                                        "PASSWD=secret", "SERVER=" + server})
        keys += format("SIP_CONTACT%d_%s\n", index, key.c_str());
    return keys;
}

struct device::port {
    explicit port(int line_number) : handset(line_number), gateway(line_number) {}
    ~port() { gateway.stop(); } // while its transcript is still there

    scripted_handset handset;
    watched_gateway gateway;
};

// `argv` points into `words`, and `running` to `application`, so this stays at one address behind
// a pointer.
struct device::program {
    texts words;
    std::vector<char*> argv;
    cmd_config config;
    app application;
};

device::device() { use_virtual_time(); }

// Runs before the members are destroyed, so a settle() during their destruction does not turn the
// application.
device::~device() { running = nullptr; }

device::port& device::port_of(int line_number) {
    // Makes the missing ports up to this number. They are held by pointer, so references handed
    // out earlier stay valid when the vector grows.
    while (std::ssize(ports_) < line_number)
        ports_.push_back(std::make_unique<port>(static_cast<int>(ports_.size()) + 1));
    return *ports_.at(line_number - 1);
}

scripted_handset& device::handset_of(int line_number) { return port_of(line_number).handset; }

watched_gateway& device::gateway_of(int line_number) { return port_of(line_number).gateway; }

bool device::boot(const setup& given) {
    if (program_)
        fail("the daemon can start only once in a process", {});
    lines_ = given.lines;
    for (int number = 1; number <= lines_; ++number)
        if (!handset_of(number).start() || !gateway_of(number).start())
            fail(format("the stand-ins of line %d cannot start: %s", number, errno_text()), {});
    // The files and the variable have to be in place before the settings are loaded.
    write_files(given);
    syscfg_load();
    set_osip_default_value();

    program_ = std::make_unique<program>();
    program_->words = command_line(given);
    // The pointers are taken once every word is in place: a growing vector moves its strings and
    // would leave them dangling.
    for (std::string& word : program_->words)
        program_->argv.push_back(word.data());
    program_->argv.push_back(nullptr);
    if (!parse_cmd(static_cast<int>(program_->words.size()), program_->argv.data(), program_->config) ||
        !app_init(program_->application, program_->config))
        return false;
    running = &program_->application;
    settle();
    return true;
}

void device::start(const setup& given, place at) {
    // Set before boot(), whose settle() may already bring a REGISTER.
    peer.answers["REGISTER"] = 200;
    if (!boot(given))
        fail("the daemon's start-up failed", at);
    advance(1s);
    drain();
}

void device::drain() {
    for (const auto& each : ports_) {
        each->handset.drain();
        each->gateway.drain();
    }
}

void device::expect_nothing(place at) {
    peer.expect_nothing(at);
    for (const auto& each : ports_) {
        each->handset.expect_nothing(at);
        each->gateway.expect_nothing(at);
    }
}

line_state device::state(int line_number) {
    settle();
    return line_at(line_number).state;
}

void device::expect_state(line_state expected, int line_number, place at) {
    if (const line_state actual = state(line_number); actual != expected)
        fail(format("line %d: expected state %d, but it is in state %d", line_number, expected, actual), at);
}

peer_call device::dial(const std::string& number, int line_number, place at) {
    const line_state now = state(line_number);
    if (now == LS_IDLE || now == LS_IDLE_ERROR || now == LS_IDLE_IN_HELD)
        handset_of(line_number).send("hd", at);
    handset_of(line_number).send(number, at);
    return peer.expect_invite(at);
}

peer_call device::outgoing_call(const std::string& number, int line_number, place at) {
    peer_call call = dial(number, line_number, at);
    call.respond(180, {}, at);
    call.answer(200, {}, at);
    expect_state(LS_CONNECTED, line_number, at);
    drain();
    return call;
}

peer_call device::incoming_call(const std::string& number, const changes& with, place at) {
    peer_call call = peer.invite(number, with);
    // Searches downwards: with three lines and the second ringing it stops at 2. If none rings it
    // ends at 1, and the expectations below have to notice.
    int line_number = lines_;
    while (line_number > 1 && state(line_number) != LS_RINGING)
        --line_number;
    handset_of(line_number).send("hd", at);
    call.expect_response(200, "INVITE", at);
    call.ack({}, at);
    expect_state(LS_CONNECTED, line_number, at);
    drain();
    return call;
}

app& device::application() {
    if (!program_)
        fail("the daemon has not been started", {});
    return program_->application;
}

line& device::line_at(int line_number) {
    for (group& each : application().phone.groups)
        for (line& candidate : each.lines)
            if (std::max(candidate.number, 1) == line_number) // the one line of --no-ui has no number
                return candidate;
    fail(format("there is no line %d", line_number), {});
}

} // namespace tipring::test
