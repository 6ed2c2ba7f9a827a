// Where a new incoming call belongs: its group, its account and its line.
#pragma once

#include "model/app.h"

namespace tipring {

struct call_route {
    int refusal = 0;                  // the status to answer with; when set, nothing below counts
    const alias* forwarder = nullptr; // the account that redirects the call; likewise
    line* destination = nullptr;
    alias* account = nullptr; // the one that was called, if any was
    call* replaced = nullptr;
    bool waits = false;
    bool rings_before_refusal = false;
};

call_route route_call(phone& phone, const osip_message_t& invite);

} // namespace tipring
