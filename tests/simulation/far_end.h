// Everything beyond the SIP socket, acting by chance: registrar, callers, callees, and a network that loses, delays and
// repeats their datagrams. It knows of the daemon only what the wire tells.
#pragma once

#include "flows/rig/sip_peer.h"
#include "simulation/dice.h"
#include "simulation/wire_audit.h"

#include <list>

namespace tipring::test {

class far_end {
public:
    far_end(sip_peer& peer, dice& roll) : peer_(peer), roll_(roll) {}

    wire_audit audit;
    int loss_percent = 0;

    /// Takes in what the daemon has sent.
    void listen();

    // How many things each of the actions below has to work on.
    int open_invites() const { return static_cast<int>(invites_.size()); }
    int open_requests() const { return static_cast<int>(requests_.size()); }
    int open_acks() const { return static_cast<int>(acks_.size()); }
    int own_invites() const { return static_cast<int>(own_invites_.size()); }
    int calls() const { return static_cast<int>(dialogs_.size()); }
    int transfers() const { return static_cast<int>(referred_.size()); }
    int datagrams() const { return static_cast<int>(history_.size()); }

    // Each sends one datagram, unless the network loses it.
    void answer_invite();
    void answer_request();
    void acknowledge();
    void cancel();
    void call();
    void call_replacing();
    void reinvite();
    void refer();
    void report_transfer();
    void hang_up();
    void ask_in_call();
    void ask_outside_call();
    void repeat();

    /// Ends every call that may still be up.
    void leave();

private:
    struct dialog {
        std::string call_id;
        std::string local; // the peer's From or To, with its tag
        std::string remote;
        bool answered = false;
        int cseq = 100;

        bool operator==(const dialog& other) const {
            return call_id == other.call_id && local == other.local && remote == other.remote;
        }
    };

    void post(const wire_message& message);
    void transmit(const wire_message& message);
    void hear_request(const wire_message& request);
    void hear_response(const wire_message& response);
    void answer_stun(const std::string& request);
    void answer_again(const wire_message& invite);
    void follow_dialog(const wire_message& message, bool peer_asked);
    dialog& some_dialog();
    wire_message build(dialog& within, const std::string& method, changes with = {});
    changes description();
    changes trimmings(int status);
    std::string challenge_parameters();
    texts identity();
    changes info();
    changes summary_of_messages();
    std::string some_number();

    sip_peer& peer_;
    dice& roll_;
    std::set<std::string> heard_;         // so that what is sent again counts once
    std::set<std::string> lost_invites_;  // once, the first time that they were sent
    std::list<wire_message> invites_;     // the daemon's, without a final response
    std::list<wire_message> requests_;    // its other ones
    std::list<wire_message> own_invites_; // without a final response
    std::list<wire_message> progress_;    // the latest provisional response to each of invites_
    std::list<wire_message> acks_;        // due, and not yet sent
    std::list<wire_message> history_;     // the latest datagrams, also the lost ones
    std::list<dialog> dialogs_;
    std::list<dialog> past_dialogs_;
    std::list<dialog> referred_; // those that carried a REFER of the daemon's
};

} // namespace tipring::test
