#include "runtime/ktimer.h"

namespace tipring {
namespace {

/// A repeating timer that is no later than this keeps its phase and catches up.
constexpr seconds catch_up_limit = 2s;

bool ktimer_item_cmp(const ktimer_item& a, const ktimer_item& b) { return a.due < b.due; }

void repeat(ktimer& timers, ktimer_item item, instant now) {
    if (std::chrono::floor<seconds>(now) - std::chrono::floor<seconds>(item.due) > catch_up_limit)
        item.due = now;
    item.due += std::max(item.interval, 1ms); // without a period it would never catch up
    timers.items.insert(item, ktimer_item_cmp);
}

} // namespace

void detail::ktimer_arm(ktimer& timers, ktimer_item item) {
    item.due = monotonic_now() + item.interval;
    timers.items.insert(item, ktimer_item_cmp);
}

void detail::ktimer_disarm(ktimer& timers, ktimer_item::any_callback callback, const void* argument) {
    const auto matches = [&](const ktimer_item& item) {
        return item.callback == callback && item.argument == argument;
    };
    if (const ktimer_item* item = timers.items.search(matches))
        timers.items.remove(*item);
}

void ktimer_reset_all(ktimer& timers, const void* object) {
    timers.items.remove_all([&](const ktimer_item& item) { return item.argument == object; });
    if (timers.running == object)
        timers.running = nullptr;
}

std::optional<milliseconds> ktimer_get_timeout(const ktimer& timers) {
    if (timers.items.empty())
        return std::nullopt;
    return time_until(timers.items.first()->due);
}

void ktimer_run(ktimer& timers) {
    // A callback that blocks for longer than its interval is due again when it returns. Timers that fall due more
    // than a moment after the run began therefore wait for the next one, and the sockets get their turn.
    const instant horizon = monotonic_now() + 100ms;
    while (!timers.items.empty()) {
        const instant now = monotonic_now();
        if (timers.items.first()->due >= std::min(now, horizon))
            return;
        const ktimer_item item = timers.items.pop();
        timers.running = item.argument;
        if (item.invoke(item.callback, item.argument) == timer_next::repeat && timers.running)
            repeat(timers, item, now);
        timers.running = nullptr;
    }
}

} // namespace tipring
