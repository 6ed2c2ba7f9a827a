// The root of the ownership tree, and the ways up to it from any record.
#pragma once

#include "model/phone.h"
#include "runtime/ktimer.h"
#include "runtime/resolver.h"

namespace tipring {

struct app : obj_header {
    static constexpr const char* type_name = "app";
    app() : obj_header(type_name, nullptr) {}

    ktimer timers;
    ksock_registry sockets;
    tipring::resolver resolver{this, sockets};
    tipring::phone phone{*this, *this};
    std::string last_sender; // "a.b.c.d:port" of the latest SIP datagram
};

inline app& app_of(const obj_header& record) { return *obj_find_parent<app>(record); }
inline phone& phone_of(const obj_header& record) { return *obj_find_parent<phone>(record); }
inline group& group_of(const obj_header& record) { return *obj_find_parent<group>(record); }
inline line& line_of(const obj_header& record) { return *obj_find_parent<line>(record); }
inline alias& account_of(const contact& number) { return *obj_find_parent<alias>(number); }

// A record's timers, on the application's list.

template <class Result, class T>
void ktimer_set(T& record, milliseconds interval, Result (*callback)(T&)) {
    ktimer_set(app_of(record).timers, interval, callback, record);
}

template <class Result, class T>
void ktimer_rearm(T& record, milliseconds interval, Result (*callback)(T&)) {
    ktimer_rearm(app_of(record).timers, interval, callback, record);
}

template <class Result, class T>
void ktimer_reset(T& record, Result (*callback)(T&)) {
    ktimer_reset(app_of(record).timers, callback, record);
}

template <class T>
void ktimer_reset_all(T& record) {
    ktimer_reset_all(app_of(record).timers, &record);
}

} // namespace tipring
