// The whole adapter in one process, on virtual time: the real application, a handset and a media gateway for each
// line, and a SIP peer. It needs a sandbox, and leaves the settings, which are globals, as its options made them.
#pragma once

#include "flows/rig/sip_peer.h"
#include "model/states.h"
#include "rig/log_capture.h"
#include "standin/handset.h"
#include "standin/media_gateway.h"

#include <memory>

namespace tipring {
struct app;
struct line;
} // namespace tipring

namespace tipring::test {

/// Its transcript has the line's texts, without their NUL.
class scripted_handset : public standin::handset, public transcript {
public:
    explicit scripted_handset(int line_number);

    /// "hd" lifts the handset, "hu" puts it down, "hf" is a flash, and digits are dialled.
    void send(std::string_view command, place at = {});

    bool deaf = false; // reads nothing, as in a frozen process

private:
    pump pump_;
};

/// Its transcript has the stand-in's reports, such as "session 1: channel 1 on".
class watched_gateway : public standin::media_gateway, public transcript {
public:
    explicit watched_gateway(int line_number);

    /// How each live session stands, oldest first: "on ulaw/0 to 127.0.0.2:4000", or "off" while nothing is set.
    texts media();
    void expect_media(const texts& patterns, place at = {}) { check_exactly(media(), patterns, "media", at); }

private:
    pump pump_{[this] { step(); }, [this] { return descriptors(); }};
};

/// The daemon is at 127.0.0.1:5060. A command line puts all lines in one group, where the highest idle one rings.
struct setup {
    std::string options; // words between blanks; they override those of `account`
    texts store;         // "KEY=value"; the accounts come from here with the option --syscfg
    int lines = 1;
    std::string account = "-s 127.0.0.2 -u 201 -n Bob -l bob -p secret";
    texts arguments; // after the options, each as it stands
    std::string hosts = "127.0.0.1 localhost\n";
    std::string resolv_conf = "nameserver 127.0.0.53\n";
};

/// The store's keys for an account. Its login is "user" and the number, its password "secret".
std::string stored_account(int index, const std::string& number, int group = 0,
                           const std::string& server = "127.0.0.2");

class device {
    struct port;
    struct program;
    std::vector<std::unique_ptr<port>> ports_;

public:
    device();
    ~device();

    log_capture log;
    sip_peer peer{"127.0.0.2"};
    scripted_handset& handset = handset_of(1);
    watched_gateway& gateway = gateway_of(1);

    scripted_handset& handset_of(int line_number);
    watched_gateway& gateway_of(int line_number);

    /// Starts the daemon and settles; false if its start-up fails. The gateways are connected a second later.
    bool boot(const setup& given = {});

    /// Boots, with `peer` granting every REGISTER from now on, and lets that second pass. What the handsets and the
    /// gateways were told is drained. The wall clock then shows virtual_epoch + 1.
    void start(const setup& given = {}, place at = {});

    /// Forgets what the handsets and the gateways were told.
    void drain();

    /// The handsets, the gateways and `peer`.
    void expect_nothing(place at = {});

    line_state state(int line_number = 1);
    void expect_state(line_state expected, int line_number = 1, place at = {});

    /// Lifts the handset if it is down, dials, and takes the INVITE. Nothing is drained.
    peer_call dial(const std::string& number = "555", int line_number = 1, place at = {});

    /// A call to or from `peer` that has been answered and acknowledged, with its texts drained.
    peer_call outgoing_call(const std::string& number = "555", int line_number = 1, place at = {});
    peer_call incoming_call(const std::string& number = "201", const changes& with = {}, place at = {});

    /// The daemon's own records; "model/app.h" opens them.
    app& application();
    line& line_at(int line_number = 1);

private:
    port& port_of(int line_number);

    std::unique_ptr<program> program_;
    int lines_ = 0;
};

} // namespace tipring::test
