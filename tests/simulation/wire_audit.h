// What the daemon owes its peers, worked out from the messages on the wire alone: a final response to every request,
// an ACK for every 2xx that comes in time, a BYE for every answered call that it gives up, and a CANCEL for every
// call that it gives up while the far end rings. Credentials answer a challenge that the far end gave, one that the
// daemon can compute, and repeat its realm, nonce and opaque exactly.
#pragma once

#include "flows/rig/wire_message.h"

#include <map>
#include <set>

namespace tipring::test {

/// The same in a request and its responses.
std::string transaction_id(const wire_message& message);

/// A message in one line.
std::string summary(const wire_message& message);

class wire_audit {
public:
    void to_daemon(const wire_message& message);
    void from_daemon(const wire_message& message);

    /// Whenever the daemon is at rest. Only an INVITE may then be without its final response.
    void check_at_rest() const;

    void check_at_end() const;

private:
    void request_to_daemon(const wire_message& request);
    void answer_to_daemon(const wire_message& response);
    void answer_invite_to_daemon(const wire_message& response);
    void request_from_daemon(const wire_message& request);
    void response_from_daemon(const wire_message& response);
    void check_credentials(const wire_message& request) const;

    struct challenge {
        std::string realm, nonce, opaque, qop_options;
        auto operator<=>(const challenge&) const = default;
    };

    std::set<std::string> known_;                   // all transactions
    std::set<challenge> challenges_;                // those that can be answered; there are only a few
    std::map<std::string, std::string> unanswered_; // the peers' requests
    std::map<std::string, instant> inviting_;       // the daemon's INVITEs, and until when it surely waits
    std::map<std::string, std::string> unacknowledged_;
    std::set<std::string> calling_;              // the daemon's INVITEs that begin calls, heard and not yet cancelled
    std::map<std::string, std::string> ringing_; // those of them whose far end has said that it rings, and how
    std::set<std::string> answered_calls_;
    std::set<std::string> ended_calls_;       // by a BYE from either side
    std::map<std::string, std::string> byes_; // the peers' that found a call, as far as they could know, and that call
};

} // namespace tipring::test
