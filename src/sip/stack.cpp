// The library runs each transaction's state machine, but its own lists of transactions stay empty: it would walk all of
// them several times in every loop turn.
#include "sip/stack.h"

#include "runtime/log.h"
#include "runtime/net.h"
#include "runtime/settings.h"
#include "sip/message.h"
#include "sip/wire.h"

#include <algorithm>

namespace tipring {
namespace {

/// Of each kind of transaction. Only a flood reaches these, and more would not stay in the cache.
constexpr int max_lingering = 32;
constexpr std::size_t max_lingering_size = 1'000'000;

constexpr milliseconds idle_timeout = 24h;

/// Null once the transaction has ended or is out of its stack.
sip_stack* stack_of(const osip_transaction_t& transaction) { return static_cast<sip_stack*>(transaction.reserved2); }

items<osip_event_t> queued_events(const osip_transaction_t& transaction) { return {transaction.transactionff->queue}; }

sip_event next_event(osip_transaction_t& transaction) {
    return sip_event{static_cast<osip_event_t*>(osip_fifo_tryget(transaction.transactionff))};
}

sip_event bare_event(type_t type) {
    sip_event event{static_cast<osip_event_t*>(osip_malloc(sizeof(osip_event_t)))};
    if (event)
        *event = {type, 0, nullptr};
    return event;
}

void add_event(osip_transaction_t& transaction, sip_event event) {
    if (event)
        osip_transaction_add_event(&transaction, event.release());
}

/// Ours to send in a server transaction, or the peer's, come and not yet run, in a client transaction.
bool has_final_queued(const osip_transaction_t& transaction) {
    for (const osip_event_t& event : queued_events(transaction))
        if (event.type == SND_STATUS_2XX || event.type == SND_STATUS_3456XX || event.type == RCV_STATUS_2XX ||
            event.type == RCV_STATUS_3456XX)
            return true;
    return false;
}

/// A client transaction that has its final response waits only to absorb the response's copies, as a server
/// transaction that has sent its own waits for the request's.
bool is_lingering(const osip_transaction_t& transaction) {
    return transaction.state == NIST_COMPLETED || transaction.state == IST_COMPLETED ||
           transaction.state == IST_CONFIRMED || transaction.state == NICT_COMPLETED ||
           transaction.state == ICT_COMPLETED;
}

/// The kind of transaction that a received message can belong to.
osip_fsm_type_t kind_for(const osip_message_t& message) {
    const ztext method = method_of(message);
    if (is_response(message))
        return method == "INVITE" ? ICT : NICT;
    return method == "INVITE" || method == "ACK" ? IST : NIST;
}

bool has_magic_cookie(ztext branch) { return branch.starts_with("z9hG4bK"); }

/// All messages of one transaction have the same key: their branch or, from an RFC 2543 peer, their whole top Via.
std::size_t key_of(const osip_message_t& message, osip_fsm_type_t kind) {
    const osip_via_t* via = items<osip_via_t>{message.vias}.first();
    const ztext branch = branch_of(*via);
    char* text = nullptr;
    if (has_magic_cookie(branch) || kind == ICT || kind == NICT || osip_via_to_str(via, &text) != OSIP_SUCCESS)
        return std::hash<std::string_view>{}(branch);
    return std::hash<std::string_view>{}(osip_take(text));
}

/// Whether the final response of this server transaction can be kept without it, for its request's copies.
bool keeps_answer_alone(const osip_transaction_t& transaction) {
    const osip_via_t* via = transaction.topvia;
    return transaction.ctx_type == NIST && transaction.state == NIST_COMPLETED && via && via->host &&
           transaction.cseq && transaction.cseq->method && has_magic_cookie(branch_of(*via));
}

/// The request matches when its top Via has the same branch and sent-by, and its method is the same; a port that is
/// missing on one side matches 5060 on the other.
bool same_port(const char* port, const std::optional<std::string>& kept) {
    if (!port || !kept)
        return ztext{port ? port : kept ? kept->c_str() : "5060"} == "5060";
    return ztext{port} == *kept;
}

bool belongs_to(osip_event_t& event, osip_transaction_t& transaction) {
    __node_t node{nullptr, &transaction};
    osip_list_t candidates{1, &node};
    return osip_transaction_find(&candidates, &event);
}

/// Completes the ACK that the library has made for a refusal, into which it always copies the INVITE's routes.
void ict_create_ack(osip_message_t& ack) {
    if (gi_disable_route_field)
        osip_list_special_free(&ack.routes, [](void* route) { osip_route_free(static_cast<osip_route_t*>(route)); });
}

/// The library proposes no host for a response whose Via has a "received" or "maddr" without a value.
ztext usable_host(const char* proposed, const osip_message_t& message) {
    const osip_via_t* via = items<osip_via_t>{message.vias}.first();
    return !proposed && is_response(message) && via ? via->host : proposed;
}

int usable_port(int proposed) { return is_port_number(proposed) ? proposed : default_sip_port; }

} // namespace

sip_stack::sip_stack(app& instance) : instance_(instance) {}

sip_stack::~sip_stack() {
    for (const entry& known : entries_)
        osip_transaction_free2(known.transaction);
}

bool sip_stack::start(const sip_callbacks& callbacks) {
    osip_prepare();
    osip_t* osip = nullptr;
    if (osip_init(&osip) != OSIP_SUCCESS)
        return false;
    osip_.reset(osip);
    callbacks_ = &callbacks;
    osip_set_cb_send_message(osip, on_send);
    for (int kind = 0; kind < OSIP_KILL_CALLBACK_COUNT; ++kind)
        osip_set_kill_transaction_callback(osip, kind, on_kill);
    for (const sip_callbacks::message_route& route : callbacks.messages)
        osip_set_message_callback(osip, route.type, on_message);
    return true;
}

osip_transaction_t* sip_stack::send_request(sip_message request) {
    if (!request || is_response(*request))
        return nullptr;
    const osip_fsm_type_t kind = method_of(*request) == "INVITE" ? ICT : NICT;
    const std::size_t size = parsed_size(osip_message_to_str(*request));
    return open(kind, outgoing_event(std::move(request)), size);
}

sip_event sip_stack::deliver(sip_event event) {
    if (!is_complete(*event->sip))
        return event;
    const osip_fsm_type_t kind = kind_for(*event->sip);
    const std::size_t key = key_of(*event->sip, kind);
    for (const entry& known : entries_)
        if (known.key == key && known.kind == kind && belongs_to(*event, *known.transaction)) {
            if (stack_of(*known.transaction))
                queue(*known.transaction, std::move(event));
            return nullptr;
        }
    if (kind == NIST)
        if (const answered* earlier = find_answered(*event->sip, key)) {
            callbacks_->resend(instance_, earlier->response);
            return nullptr;
        }
    return event;
}

bool sip_stack::accept_request(sip_event event, std::size_t size) {
    const osip_message_t& request = *event->sip;
    if (is_response(request) || !request.cseq || method_of(request) != ztext{request.cseq->method})
        return false;
    return open(kind_for(request), std::move(event), size);
}

void sip_stack::osip_transaction_loop() {
    const auto is_kind = [](const osip_transaction_t& ready, osip_fsm_type_t kind) { return ready.ctx_type == kind; };
    while (!ready_.empty())
        for (const osip_fsm_type_t kind : {ICT, NICT, IST, NIST})
            while (osip_transaction_t* transaction = ready_.search(is_kind, kind))
                run(*transaction);
}

milliseconds sip_stack::osip_timers_gettimeout() {
    if (invite_servers_ > 0)
        trace_invite_servers();
    if (!ready_.empty())
        return 0ms;
    return earliest_due() == never ? idle_timeout : std::min(idle_timeout, time_until(earliest_due()));
}

void sip_stack::osip_timers_execute() {
    const instant now = monotonic_now();
    if (earliest_due() > now)
        return;
    for (entry& known : entries_) {
        if (known.due > now)
            continue;
        if (const std::optional<type_t> timer = transaction_due_timer(*known.transaction, now))
            queue(*known.transaction, bare_event(*timer));
        set_due(known, never);
    }
}

bool sip_stack::remove(osip_transaction_t& transaction) {
    entry* known = find(transaction);
    if (!known)
        return false;
    retire(*known);
    invite_servers_ -= known->kind == IST;
    entries_.erase(entries_.begin() + (known - entries_.data()));
    return true;
}

int sip_stack::transaction_count() const { return static_cast<int>(entries_.size()); }

int sip_stack::answered_count() const { return answered_.count(); }

int sip_stack::on_send(osip_transaction_t* transaction, osip_message_t* message, char* host, int port, int) {
    sip_stack* stack = stack_of(*transaction);
    if (!stack)
        return OSIP_SUCCESS;
    if (transaction->ctx_type == ICT && message == transaction->ack)
        ict_create_ack(*message);
    std::optional<sip_datagram> sent = stack->callbacks_->send(stack->instance_, *transaction, *message,
                                                               usable_host(host, *message), usable_port(port));
    if (!sent)
        return OSIP_UNDEFINED_ERROR;
    if (transaction->ctx_type == NIST && message->status_code >= 200)
        stack->find(*transaction)->final_response = std::move(sent);
    return OSIP_SUCCESS;
}

void sip_stack::on_message(int type, osip_transaction_t* transaction, osip_message_t* message) {
    const sip_stack* stack = stack_of(*transaction);
    if (!stack)
        return;
    const auto& routes = stack->callbacks_->messages;
    const auto route = std::ranges::find(routes, type, &sip_callbacks::message_route::type);
    route->callback(stack->instance_, *transaction, message ? *message : *transaction->orig_request);
}

void sip_stack::on_kill(int, osip_transaction_t* transaction) {
    if (sip_stack* stack = stack_of(*transaction))
        stack->end(*transaction);
}

osip_transaction_t* sip_stack::open(osip_fsm_type_t kind, sip_event event, std::size_t size) {
    osip_transaction_t* transaction = nullptr;
    if (!event || !is_complete(*event->sip) || method_of(*event->sip) == "ACK" ||
        osip_transaction_init(&transaction, kind, osip_.get(), event->sip) != OSIP_SUCCESS)
        return nullptr;
    osip_remove_transaction(osip_.get(), transaction);
    osip_transaction_set_your_instance(transaction, &instance_);
    transaction->reserved2 = this;
    transaction_start_timers(*transaction);
    entries_.push_back({transaction, never, key_of(*event->sip, kind), size, kind, false, std::nullopt});
    invite_servers_ += kind == IST;
    queue(*transaction, std::move(event));
    return transaction;
}

void sip_stack::queue(osip_transaction_t& transaction, sip_event event) {
    add_event(transaction, std::move(event));
    if (!ready_.contains(transaction))
        ready_.push_back(&transaction);
}

/// Runs also the events that its own callbacks queue, so that a response leaves before the requests that it led to.
void sip_stack::run(osip_transaction_t& transaction) {
    while (sip_event event = next_event(transaction)) {
        if (event->type == KILL_TRANSACTION)
            end(transaction);
        else
            transaction_execute(transaction, std::move(event));
        if (!stack_of(transaction))
            return;
    }
    ready_.remove(transaction);
    entry& known = *find(transaction);
    set_due(known, transaction_deadline(transaction));
    if (known.final_response && keeps_answer_alone(transaction))
        return keep_answer(known);
    known.final_response.reset(); // a transaction that stays answers the copies itself
    if (is_lingering(transaction) && !std::exchange(known.lingering, true))
        bound_lingering(known.kind);
}

void sip_stack::end(osip_transaction_t& transaction) {
    retire(*find(transaction));
    callbacks_->kill(instance_, transaction);
}

/// From here on the transaction neither runs nor calls back.
void sip_stack::retire(entry& known) {
    known.transaction->reserved2 = nullptr;
    known.lingering = false;
    set_due(known, never);
    ready_.remove(*known.transaction);
}

void sip_stack::bound_lingering(osip_fsm_type_t kind) {
    const auto lingers = [kind](const entry& known) { return known.lingering && known.kind == kind; };
    while (too_much_lingers(kind))
        end(*std::ranges::find_if(entries_, lingers)->transaction);
}

/// Ends the transaction, whose final response has left, and keeps of it only what its request's copies need.
void sip_stack::keep_answer(entry& known) {
    const osip_transaction_t& transaction = *known.transaction;
    const osip_via_t& via = *transaction.topvia;
    answered_size_ += known.final_response->text.size();
    answered_.push_back({known.key, std::string{branch_of(via)}, via.host,
                         via.port ? std::optional<std::string>{via.port} : std::nullopt, transaction.cseq->method,
                         known.due, std::move(*known.final_response)});
    end(*known.transaction);
    while (answered_.count() > max_lingering || answered_size_ > max_lingering_size)
        drop_oldest_answer();
}

const sip_stack::answered* sip_stack::find_answered(const osip_message_t& request, std::size_t key) {
    const instant now = monotonic_now();
    while (!answered_.empty() && answered_.first()->due <= now)
        drop_oldest_answer();
    const osip_via_t* via = items<osip_via_t>{request.vias}.first();
    const ztext branch = branch_of(*via);
    for (const answered& kept : answered_)
        if (kept.key == key && kept.due > now && branch == kept.branch && via->host && ztext{via->host} == kept.host &&
            same_port(via->port, kept.port) && request.cseq && ztext{request.cseq->method} == kept.method)
            return &kept;
    return nullptr;
}

void sip_stack::drop_oldest_answer() {
    answered_size_ -= answered_.first()->response.text.size();
    answered_.pop();
}

bool sip_stack::too_much_lingers(osip_fsm_type_t kind) const {
    int count = 0;
    std::size_t size = 0;
    for (const entry& known : entries_)
        if (known.lingering && known.kind == kind) {
            ++count;
            size += known.size;
        }
    return count > max_lingering || size > max_lingering_size;
}

void sip_stack::trace_invite_servers() const {
    const instant now = monotonic_now();
    for (const entry& known : entries_) {
        if (known.kind != IST)
            continue;
        log_stderr("%s:%d:%s():ist list is not empty!\n", __FILE_NAME__, __LINE__, "osip_timers_gettimeout");
        if (known.due <= now || ready_.contains(*known.transaction))
            return;
    }
}

void sip_stack::set_due(entry& known, instant due) {
    if (earliest_ && due <= *earliest_)
        earliest_ = due;
    else if (earliest_ == known.due)
        earliest_.reset();
    known.due = due;
}

instant sip_stack::earliest_due() {
    if (!earliest_)
        earliest_ = entries_.empty() ? never : std::ranges::min_element(entries_, {}, &entry::due)->due;
    return *earliest_;
}

sip_stack::entry* sip_stack::find(const osip_transaction_t& transaction) {
    const auto position = std::ranges::find(entries_, &transaction, &entry::transaction);
    return position == entries_.end() ? nullptr : &*position;
}

void transaction_respond(osip_transaction_t& transaction, sip_message response) {
    if (!response || !is_response(*response) || transaction_is_answered(transaction))
        return;
    sip_event event = outgoing_event(std::move(response));
    if (sip_stack* stack = stack_of(transaction))
        stack->queue(transaction, std::move(event));
    else
        add_event(transaction, std::move(event)); // it never leaves, but the transaction counts as answered
}

bool transaction_is_answered(const osip_transaction_t& transaction) {
    return (transaction.last_response && transaction.last_response->status_code >= 200) ||
           has_final_queued(transaction);
}

bool transaction_is_unheard(const osip_transaction_t& transaction) {
    return transaction.state == ICT_PRE_CALLING || transaction.state == ICT_CALLING;
}

void transaction_kill(osip_transaction_t& transaction) {
    sip_stack* stack = stack_of(transaction);
    if (stack && has_final_queued(transaction))
        stack->queue(transaction, bare_event(KILL_TRANSACTION));
    else if (stack)
        stack->end(transaction);
}

const osip_message_t* request_of(const osip_transaction_t& transaction) {
    if (transaction.orig_request)
        return transaction.orig_request;
    const osip_event_t* first = queued_events(transaction).first();
    return first && first->sip && !is_response(*first->sip) ? first->sip : nullptr;
}

} // namespace tipring
