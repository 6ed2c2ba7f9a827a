// The sockets that the loop polls. Senders do not write to a socket: they queue a datagram on its record, and the
// socket's writable callback sends one for each turn in which poll reports room.
#pragma once

#include "runtime/klist.h"
#include "runtime/net.h"
#include "runtime/obj.h"

#include <poll.h>
#include <variant>

namespace tipring {

/// Where a datagram goes; nothing on a connected socket.
using socket_address = std::variant<std::monostate, sockaddr_in, sockaddr_un>;

struct send_buf {
    byte_buffer data;
    socket_address destination;
};

/// A registered descriptor, which stays its owner's to close. The owner is the record's parent.
struct ksock : obj_header {
    static constexpr const char* type_name = "ksock";
    static constexpr int queue_limit = 1024;

    struct callbacks {
        void (*on_writable)(ksock&);
        void (*on_readable)(ksock&);
        void (*on_error)(ksock&);
    };

    ksock(int descriptor, callbacks handlers, obj_header& owner)
        : obj_header(type_name, &owner), fd(descriptor), on(handlers) {}

    int fd; // -1 once unregistered
    callbacks on;
    klist<send_buf> send_queue;
    bool send_paused = false; // the queue waits although the socket is writable
    short reported = 0;       // what poll said of it in this pass
};

struct ksock_registry {
    owning_klist<ksock> sockets; // by descriptor
    std::vector<pollfd> poll_slots;
};

/// A socket that is registered during a pass takes part from the next one on.
void ksock_register(ksock_registry& registry, int fd, ksock::callbacks handlers, obj_header& owner);

/// None of the socket's callbacks runs after this, though its record lives until the pass ends.
void ksock_unregister(ksock_registry& registry, int fd);

ksock* ksock_find(const ksock_registry& registry, int fd);

/// Queues a copy of the datagram. Fails when the descriptor is not registered or its queue is full.
bool ksock_sendto(ksock_registry& registry, int fd, byte_view data, const socket_address& destination);
bool ksock_send(ksock_registry& registry, int fd, byte_view data);

/// Writes a datagram to the socket now. Gives the result of sendto().
ssize_t send_datagram(int fd, byte_view data, const socket_address& destination);

/// One pass: polls for up to `timeout` and runs the callbacks in the order of the descriptors.
bool ksock_run(ksock_registry& registry, milliseconds timeout);

} // namespace tipring
