#include "app/loop.h"

#include "model/lifetime.h"

namespace tipring {
namespace {

milliseconds time_to_next_work(app& app) {
    if (!app.phone.finished_transactions.empty())
        return 0ms;
    const milliseconds stack = app.phone.stack.osip_timers_gettimeout();
    return std::min(stack, ktimer_get_timeout(app.timers).value_or(stack));
}

} // namespace

void app_turn(app& app, milliseconds longest_wait) {
    phone& phone = app.phone;
    phone.stack.osip_transaction_loop();
    resolver_run(app.resolver);
    phone_trans_remove(phone);
    ksock_run(app.sockets, std::min(longest_wait, time_to_next_work(app)));
    phone.stack.osip_timers_execute();
    ktimer_run(app.timers);
    phone.ended_calls.clear();
}

bool app_has_work(app& app) {
    return time_to_next_work(app) == 0ms || app.sockets.sockets.search([](const ksock& sock) {
        return !sock.send_queue.empty() && !sock.send_paused;
    }) || app.resolver.waits.search([](const wait_item& wait) { return !wait.query_id; });
}

void app_run(app& app) {
    for (;;)
        app_turn(app, milliseconds::max());
}

} // namespace tipring
