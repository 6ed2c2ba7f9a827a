/*
 * Checks a table-driven state machine on a small door. Rows map a state to its operations, each
 * operation names an event, a handler and a next state, and a table may fall back on a base. Every
 * handler leaves a letter and the state it saw, so the trace shows what ran and when.
 */
#include "runtime/state.h"

#include <gtest/gtest.h>

namespace tipring::test {
namespace {

enum door_state { CLOSED, OPEN, LOCKED };
enum door_event { PUSH, TURN_KEY, KICK };

struct door {
    using event_type = door_event;
    door_state state;
    std::string trace; // a letter for each function that ran, and the state that it saw
};

// The result is always true, so accept allows a transition and refuse, which negates it, forbids
// one.
bool note(door& subject, char letter) {
    subject.trace += letter + std::to_string(subject.state);
    return true;
}

bool accept(door& subject) { return note(subject, 'a'); }
bool refuse(door& subject) { return !note(subject, 'r'); }
void changed(door& subject) { note(subject, 'c'); }

// KICK appears twice here and again in the next table; the first entry refuses, and the later ones
// must not be tried.
constexpr state_op<door> closed_ops[] = {{PUSH, accept, OPEN}, {KICK, refuse, OPEN}, {KICK, accept, OPEN}};
constexpr state_op<door> more_closed_ops[] = {{KICK, accept, OPEN}, {TURN_KEY, accept, LOCKED}};
constexpr state_op<door> open_ops[] = {{PUSH, accept, CLOSED}};
constexpr state_entry<door> plain_rows[] = {{CLOSED, closed_ops}, {OPEN, open_ops}, {CLOSED, more_closed_ops}};
constexpr state_handle<door> plain{plain_rows, changed};

constexpr state_entry<door> variant_rows[] = {{CLOSED, more_closed_ops}};
// Without a notice of its own this table adds no "c" to the trace, even for a transition taken
// from the base.
constexpr state_handle<door> variant{variant_rows, nullptr, &plain};

TEST(State, TheFirstTransitionFoundDecides) {
    const struct {
        const char* what;
        const state_handle<door>& table;
        door_state from;
        door_event event;
        door_state to;
        const char* trace;
    } cases[] = {
        {"handler in the old state, notice in the new", plain, CLOSED, PUSH, OPEN, "a0c1"},
        {"a refusal is final", plain, CLOSED, KICK, CLOSED, "r0"},
        {"second row of a state", plain, CLOSED, TURN_KEY, LOCKED, "a0c2"},
        {"event without a transition", plain, OPEN, KICK, OPEN, ""},
        {"state without a row", plain, LOCKED, PUSH, LOCKED, ""},
        {"a variant's own row", variant, CLOSED, KICK, OPEN, "a0"},
        {"which hides the base's rows", variant, CLOSED, PUSH, CLOSED, ""},
        {"the base serves the other states", variant, OPEN, PUSH, CLOSED, "a1"},
    };
    for (const auto& [what, table, from, event, to, trace] : cases) {
        door subject{from};
        // In every case the call returns true exactly when the state changes, so a refusal and an
        // unknown event look alike to the caller.
        EXPECT_EQ(state_proc_event(table, event, subject), from != to) << what;
        EXPECT_EQ(subject.state, to) << what;
        EXPECT_EQ(subject.trace, trace) << what;
    }
}

} // namespace
} // namespace tipring::test
