// The engine behind every state machine. A constant table says, for each state, which events it takes, which handler
// runs and which state follows. T is the record that is driven; it has a member `state` and names its `event_type`.
#pragma once

#include <span>

namespace tipring {

template <class T>
struct state_op {
    typename T::event_type event;
    bool (*handler)(T&); // runs in the old state; false refuses the transition
    decltype(T::state) next;
};

template <class T>
struct state_entry {
    decltype(T::state) state;
    std::span<const state_op<T>> transitions;
};

template <class T>
struct state_handle {
    std::span<const state_entry<T>> rows;  // several may carry the same state; the first transition found decides
    void (*on_state_change)(T&) = nullptr; // runs after every accepted transition, in the new state
    const state_handle* base = nullptr;    // serves the states that have no row here
};

/// The transition that `event` would take from `state`, or null.
template <class T>
const state_op<T>* state_find_op(const state_handle<T>& handle, decltype(T::state) state,
                                 typename T::event_type event) {
    bool has_row = false;
    for (const state_entry<T>& row : handle.rows) {
        if (row.state != state)
            continue;
        has_row = true;
        for (const state_op<T>& op : row.transitions)
            if (op.event == event)
                return &op;
    }
    return has_row || !handle.base ? nullptr : state_find_op(*handle.base, state, event);
}

/// False when the state ignores the event or the handler refuses it.
template <class T>
bool state_proc_event(const state_handle<T>& handle, typename T::event_type event, T& object) {
    const state_op<T>* op = state_find_op(handle, object.state, event);
    if (!op || !op->handler(object))
        return false;
    object.state = op->next;
    if (handle.on_state_change)
        handle.on_state_change(object);
    return true;
}

} // namespace tipring
