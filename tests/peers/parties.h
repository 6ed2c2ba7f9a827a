// The parties of the tests with real peers: the daemon's own binary, Kamailio and baresip. Each has its port on
// 127.0.0.1, and every wait is for something that one of them says.
#pragma once

#include "rig/process.h"

#include <gmock/gmock.h>

namespace tipring::test {

using texts = std::vector<std::string>;

/// A program whose output is awaited. What does not come throws, and so ends the test.
class party : public process {
public:
    using process::process;

    /// Waits for these pieces in this order, after the one last waited for.
    void expect(const texts& pieces);
};

/// A device with one line: tipringd, its media gateway and its handset.
class adapter {
public:
    /// Waits until the line has its gateway. The number is 201, 202 and so on; line 201 uses the default sockets in
    /// /tmp, the others UDP and TCP.
    adapter(int number, const texts& options, const texts& syscfg = {});

    /// Fails the test if the daemon has ended or a sanitizer has spoken.
    ~adapter();

    static int sip_port(int number) { return 5000 + number; }

    void press(const texts& commands);

    /// Waits for texts to the handset that begin so, in this order.
    void expect(const texts& beginnings);

    void dial(const std::string& target);
    void answer(const std::string& caller);

    /// Waits until the gateway has had this many sessions and all are ended, hangs up, and tries for a dial tone.
    void expect_free_after(int sessions);

    party gateway;
    party handset;
    std::optional<party> daemon;
};

/// An adapter that has registered with Kamailio.
struct subscriber : adapter {
    explicit subscriber(int number, const texts& options = {}, const texts& syscfg = {});
};

/// Registrar and proxy on port 5060.
struct kamailio : party {
    kamailio();
};

/// A softphone that has registered with Kamailio as "bob", and answers by itself.
class baresip {
public:
    baresip();

    void command(const std::string& name, const std::string& parameters = "");

    /// Waits for an event such as "CALL_CLOSED", after the one last waited for.
    void expect_event(const std::string& type);

    /// Its output shows every SIP message.
    party program;

private:
    unique_fd control_{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    std::string events_;
};

} // namespace tipring::test
