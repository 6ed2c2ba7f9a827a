// libosip2's transaction layer, with the timer values of the settings and a bound on what a flood can make it keep.
#pragma once

#include "runtime/klist.h"
#include "runtime/net.h"
#include "sip/transaction_timers.h"

namespace tipring {

struct app;

/// A message as it left, to be sent again the same.
struct sip_datagram {
    std::string text;
    host_port destination;
};

/// What the stack tells its user. Every transaction carries the stack's `app` as its instance.
struct sip_callbacks {
    /// A time-out comes with the request that got no answer.
    using message_callback = void (*)(app&, osip_transaction_t&, osip_message_t&);

    struct message_route {
        osip_message_callback_type_t type;
        message_callback callback;
    };

    /// `host` and `port` are what the stack proposes. Gives what left; nothing ends the transaction.
    std::optional<sip_datagram> (*send)(app&, osip_transaction_t&, osip_message_t&, ztext host, int port);

    /// Sends again the answer to a request whose transaction has ended, for a copy of that request.
    void (*resend)(app&, const sip_datagram&);

    /// The transaction has ended, and the user must see to it that it is removed and freed.
    void (*kill)(app&, osip_transaction_t&);

    std::span<const message_route> messages;
};

class sip_stack {
public:
    explicit sip_stack(app& instance);
    sip_stack(const sip_stack&) = delete;
    sip_stack& operator=(const sip_stack&) = delete;
    ~sip_stack(); // frees the transactions that are still in it

    /// Makes the stack usable. `callbacks` must outlive it.
    bool start(const sip_callbacks& callbacks);

    /// Opens a client transaction and queues the request in it. Null when the library refuses.
    osip_transaction_t* send_request(sip_message request);

    /// Hands a received message to the transaction that it belongs to; gives it back when there is none.
    sip_event deliver(sip_event event);

    /// Opens a server transaction for a received request. False when it cannot have one, as an ACK cannot.
    /// `size` is its parsed_size: of large requests fewer are kept once they are answered.
    bool accept_request(sip_event event, std::size_t size = 0);

    /// Runs the queued events, INVITE client, other client, INVITE server and other server transactions in this
    /// order, until none is left.
    void osip_transaction_loop();

    /// The time until the earliest transaction timer; long when there is none, and 0 while an event is queued.
    milliseconds osip_timers_gettimeout();

    /// Queues the events of the timers that are due.
    void osip_timers_execute();

    /// Takes the transaction out of the stack, after which no callback runs for it. Safe inside a callback. False when
    /// it was out already.
    bool remove(osip_transaction_t& transaction);

    int transaction_count() const;

    /// Of answered requests whose copies get their answer again without a transaction.
    int answered_count() const;

private:
    friend void transaction_respond(osip_transaction_t&, sip_message);
    friend void transaction_kill(osip_transaction_t&);

    /// What a loop turn or a lookup needs of a transaction, whose own record is large and slow to walk.
    struct entry {
        osip_transaction_t* transaction;
        instant due; // of its next timer
        std::size_t key;
        std::size_t size; // of its request
        osip_fsm_type_t kind;
        bool lingering;                             // answered, and kept only for retransmissions
        std::optional<sip_datagram> final_response; // as it left, of a server transaction other than INVITE's
    };

    /// An answered request other than INVITE from a peer of RFC 3261, once its transaction has ended: a copy of it
    /// gets the same answer again until its timer J. This is all that the transaction would have done meanwhile, and
    /// the library's record of it is 15 KB.
    struct answered {
        std::size_t key;
        std::string branch;
        std::string host;                // of the top Via's sent-by
        std::optional<std::string> port; // of the top Via's sent-by, as written
        std::string method;
        instant due;
        sip_datagram response;
    };

    static int on_send(osip_transaction_t* transaction, osip_message_t* message, char* host, int port, int socket);
    static void on_message(int type, osip_transaction_t* transaction, osip_message_t* message);
    static void on_kill(int type, osip_transaction_t* transaction);

    osip_transaction_t* open(osip_fsm_type_t kind, sip_event event, std::size_t size = 0);
    void queue(osip_transaction_t& transaction, sip_event event);
    void run(osip_transaction_t& transaction);
    void end(osip_transaction_t& transaction);
    void retire(entry& known);
    void bound_lingering(osip_fsm_type_t kind);
    void keep_answer(entry& known);
    const answered* find_answered(const osip_message_t& request, std::size_t key);
    void drop_oldest_answer();
    bool too_much_lingers(osip_fsm_type_t kind) const;
    void trace_invite_servers() const;
    void set_due(entry& known, instant due);
    instant earliest_due();
    entry* find(const osip_transaction_t& transaction);

    app& instance_;
    const sip_callbacks* callbacks_ = nullptr;
    std::unique_ptr<osip_t, osip_deleter<osip_release>> osip_;
    std::vector<entry> entries_;       // oldest first
    klist<answered> answered_;         // oldest first
    std::size_t answered_size_ = 0;    // of their responses
    klist<osip_transaction_t*> ready_; // those with queued events
    std::optional<instant> earliest_;  // none when it has to be worked out again
    int invite_servers_ = 0;
};

/// A transaction that is out of its stack. It must not be freed inside a callback.
using finished_transaction = std::unique_ptr<osip_transaction_t, osip_deleter<osip_transaction_free2>>;

/// Queues a response in its server transaction. One that follows the final response is dropped.
void transaction_respond(osip_transaction_t& transaction, sip_message response);

/// Whether a final response was queued in this server transaction, or received in this client transaction.
bool transaction_is_answered(const osip_transaction_t& transaction);

/// Whether this INVITE client transaction is still sending its request without any response.
bool transaction_is_unheard(const osip_transaction_t& transaction);

/// Ends a transaction that would not end by itself, through the kill callback: at once, unless a final response is
/// still queued, ours or one that has come in the same turn, which is run first. Does nothing to one that has ended.
void transaction_kill(osip_transaction_t& transaction);

/// The request that opened the transaction, even while it is still queued; null when the library has dropped it.
const osip_message_t* request_of(const osip_transaction_t& transaction);

} // namespace tipring
