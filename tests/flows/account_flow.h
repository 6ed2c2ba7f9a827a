// The fixture of flows that are about when an account sends its requests.
#pragma once

#include "flows/flow.h"

namespace tipring::test {

class AccountFlow : public Flow {
protected:
    /// The server hears nothing new until `delay` has passed, and then a request of this method.
    static wire_message request_after(milliseconds delay, const std::string& method, sip_peer& server, place at = {}) {
        constexpr milliseconds margin = 50ms;
        advance(delay - margin);
        server.expect_nothing(at);
        for (milliseconds waited = 0ms; waited < 2 * margin; waited += 2ms) {
            advance(2ms);
            if (auto request = server.receive([&](const wire_message& any) { return any.method() == method; }))
                return *request;
        }
        return server.expect_request(method, at);
    }

    wire_message register_after(milliseconds delay, place at = {}) {
        return request_after(delay, "REGISTER", peer, at);
    }

    /// Boots, and gives the first REGISTER. The greeting is drained.
    wire_message first_register(const setup& given = {}, place at = {}) {
        if (!boot(given))
            fail("the daemon's start-up failed", at);
        drain();
        return peer.expect_request("REGISTER", at);
    }

    /// Boots and grants that REGISTER, but no later one.
    void start_registered(const setup& given = {}, place at = {}) {
        peer.respond(first_register(given, at), 200);
        drain();
    }

    /// Lets a request that has just been sent go unanswered until its transaction ends.
    static void time_out() { advance(32s + 10ms); }
};

inline changes expires(const std::string& value) { return {.headers = {"Expires: " + value}}; }

/// Two accounts in one group: 201 at `peer`, and 301 at 127.0.0.3. Their indices are `first` and the next.
inline setup two_servers(const std::string& options, int first = 0, const std::string& more_keys = "") {
    return {.options = "--syscfg " + options,
            .store = {"SIP_GROUP_NUM=1", stored_account(first, "201"), stored_account(first + 1, "301", 0, "127.0.0.3"),
                      more_keys}};
}

inline setup two_numbers(const std::string& options) { return {.options = "--u2 202 --l2 cy --p2 other " + options}; }

} // namespace tipring::test
