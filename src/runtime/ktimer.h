// The list of millisecond timers. A timer is known by its callback and the object that it was armed for.
#pragma once

#include "runtime/clock.h"
#include "runtime/klist.h"
#include "runtime/obj.h"

#include <optional>

namespace tipring {

/// What a periodic callback returns. A callback that returns nothing runs once.
enum class timer_next { stop, repeat };

struct ktimer_item {
    using any_callback = void (*)();

    instant due;
    milliseconds interval;
    any_callback callback;
    void* argument;
    timer_next (*invoke)(any_callback, void*); // gives the two fields above their types back
};

struct ktimer : obj_header {
    static constexpr const char* type_name = "ktimer";
    ktimer() : obj_header(type_name, nullptr) {}

    klist<ktimer_item> items;      // by due time
    const void* running = nullptr; // the object whose callback runs now, unless that has ended all its timers
};

namespace detail {
void ktimer_arm(ktimer& timers, ktimer_item item);
void ktimer_disarm(ktimer& timers, ktimer_item::any_callback callback, const void* argument);
} // namespace detail

/// Arming the same callback and object twice gives two timers.
template <class Result, class T>
void ktimer_set(ktimer& timers, milliseconds interval, Result (*callback)(T&), T& object) {
    const auto invoke = [](ktimer_item::any_callback erased, void* argument) {
        const auto typed = reinterpret_cast<Result (*)(T&)>(erased);
        if constexpr (std::is_void_v<Result>) {
            typed(*static_cast<T*>(argument));
            return timer_next::stop;
        } else {
            return typed(*static_cast<T*>(argument));
        }
    };
    detail::ktimer_arm(timers, {{}, interval, reinterpret_cast<ktimer_item::any_callback>(callback), &object, invoke});
}

/// Cancels the first timer with this callback and object, if there is one.
template <class Result, class T>
void ktimer_reset(ktimer& timers, Result (*callback)(T&), T& object) {
    detail::ktimer_disarm(timers, reinterpret_cast<ktimer_item::any_callback>(callback), &object);
}

template <class Result, class T>
void ktimer_rearm(ktimer& timers, milliseconds interval, Result (*callback)(T&), T& object) {
    ktimer_reset(timers, callback, object);
    ktimer_set(timers, interval, callback, object);
}

/// Cancels every timer of an object that is going away.
void ktimer_reset_all(ktimer& timers, const void* object);

/// The time until the earliest timer is due; none when no timer is armed.
std::optional<milliseconds> ktimer_get_timeout(const ktimer& timers);

/// Fires every timer that is due, also those that the callbacks arm meanwhile.
void ktimer_run(ktimer& timers);

} // namespace tipring
