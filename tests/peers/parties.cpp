#include "peers/parties.h"

#include <poll.h>

namespace tipring::test {
namespace {

constexpr int control_port = 4444;

void require(bool done, const std::string& what) {
    if (!done)
        throw std::runtime_error{"waited in vain for " + what};
}

texts operator+(texts first, const texts& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

bool uses_default_sockets(int number) { return number == 201; }
int gateway_port(int number) { return 6000 + number; }
int handset_port(int number) { return 7000 + number; }
std::string on_loopback(int port) { return format("127.0.0.1:%d", port); }

texts standin_command(const char* program, int number, int port) {
    return texts{build_path(program)} + (uses_default_sockets(number) ? texts{} : texts{"-a", on_loopback(port)});
}

/// Waits until the stand-ins listen, and gives the daemon's options for them.
texts find_standins(int number) {
    if (uses_default_sockets(number)) {
        require(wait_until([] { return access("/tmp/mg0", F_OK) == 0 && access("/tmp/.ippui0", F_OK) == 0; }),
                "the stand-ins");
        return {};
    }
    require(wait_for_port("tcp", gateway_port(number)) && wait_for_port("udp", handset_port(number)), "the stand-ins");
    return {"--no-ui", "--mg", on_loopback(gateway_port(number)), "--ui", on_loopback(handset_port(number))};
}

/// The setting that names a store with these lines.
std::string store_setting(int number, const texts& lines) {
    const std::string path = format("/tmp/syscfg%d", number);
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    write_file(path, text);
    return "TIPRING_SYSCFG=" + path;
}

/// baresip writes into its configuration's folder.
std::string copy_baresip_config() {
    for (const std::string name : {"baresip/config", "baresip/accounts"})
        write_file("/tmp/" + name, read_file(peer_config(name)));
    return "/tmp/baresip";
}

} // namespace

void party::expect(const texts& pieces) {
    for (const std::string& piece : pieces)
        require(wait_for_output(piece), '"' + piece + '"');
}

/// The RTP ports of line 201 begin at 10100, those of line 202 at 10200.
adapter::adapter(int number, const texts& options, const texts& syscfg)
    : gateway(standin_command("tipring-mg", number, gateway_port(number)) +
              texts{"--first-port", std::to_string(number * 100 - 10000)}),
      handset(standin_command("tipring-ui", number, handset_port(number))) {
    const texts command{build_path("tipringd"), "-u", std::to_string(number), "--lport",
                        std::to_string(sip_port(number))};
    daemon.emplace(command + find_standins(number) + options, texts{store_setting(number, syscfg)});
    require(wait_until([this] { return contains(daemon->output(), "type: tipring-mg"); }), "the gateway's handshake");
}

adapter::~adapter() {
    EXPECT_EQ(daemon->wait_for_exit(0s), std::nullopt) << "The daemon has ended.";
    daemon->stop();
    for (const std::string& output : {daemon->output(), gateway.output(), handset.output()})
        EXPECT_FALSE(contains(output, "Sanitizer") || contains(output, "runtime error:")) << "A sanitizer reports.";
}

void adapter::press(const texts& commands) {
    for (const std::string& command : commands)
        handset.write_input(command + "\n");
}

void adapter::expect(const texts& beginnings) {
    for (const std::string& beginning : beginnings)
        handset.expect({"< " + beginning});
}

void adapter::dial(const std::string& target) {
    press({"hd", target});
    expect({"dl", "display CONNECTING"});
}

void adapter::answer(const std::string& caller) {
    expect({"ci(" + caller + ",", "rg1"});
    press({"hd"});
    expect({"CONNECTED"});
}

void adapter::expect_free_after(int sessions) {
    for (int session = 1; session <= sessions; ++session) {
        const std::string end = format("session %d: ended", session);
        require(wait_until([&] { return contains(gateway.output(), end); }), end);
    }
    press({"hu", "hd"});
    handset.expect({"> hd", "< dl"});
    EXPECT_FALSE(contains(gateway.output(), format("session %d:", sessions + 1)));
    EXPECT_FALSE(contains(gateway.output(), "refused"));
}

subscriber::subscriber(int number, const texts& options, const texts& syscfg)
    : adapter(number, texts{"-s", "127.0.0.1", "-p", "secret"} + options, syscfg) {
    expect({"SVRD"});
}

kamailio::kamailio()
    : party({"kamailio", "-f", peer_config("kamailio.cfg"), "-DD", "-E", "-Y", "/tmp", "-w", "/tmp", "-m32", "-M8"}) {
    require(wait_for_port("udp", 5060), "Kamailio");
}

baresip::baresip() : program({"baresip", "-4", "-s", "-f", copy_baresip_config()}) {
    program.expect({"[1 binding]"});
    const sockaddr_in address = *parse_sockaddr_in(on_loopback(control_port));
    require(connect(control_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "baresip");
    command("listcalls");
    require(wait_for(control_.get(), POLLIN, monotonic_now() + patience) > 0, "baresip to take the connection");
}

void baresip::command(const std::string& name, const std::string& parameters) {
    const std::string json = format(R"({"command":"%s","params":"%s"})", name.c_str(), parameters.c_str());
    const std::string netstring = format("%zu:%s,", json.size(), json.c_str());
    EXPECT_EQ(send(control_.get(), netstring.data(), netstring.size(), MSG_NOSIGNAL), std::ssize(netstring));
}

void baresip::expect_event(const std::string& type) {
    const std::string field = R"("type":")" + type + '"';
    const auto has_come = [&] {
        char chunk[4096];
        events_.append(chunk, std::max<ssize_t>(0, recv(control_.get(), chunk, sizeof chunk, MSG_DONTWAIT)));
        return contains(events_, field);
    };
    const bool came = wait_until(has_come);
    require(came, field + " in " + events_);
    events_.erase(0, events_.find(field) + field.size());
}

} // namespace tipring::test
