#include "model/invariants.h"

namespace tipring {
namespace {

bool current_call_fits_state(const line& line) {
    const bool has_call = line.current_call;
    switch (line.state) {
    case LS_DIALING:
        return has_call || gi_omode == 2; // that mode waits here for a blind transfer before it dials
    case LS_CT_WAITING:
        return has_call == (gi_omode == 5); // and this one has dialled already
    case LS_REMOTE_RINGING:
    case LS_REMOTE_IN_PROG:
    case LS_CONNECTED:
    case LS_RINGING:
    case LS_HELD:
    case LS_CONF_WAITING:
    case LS_LOCAL_RINGING:
    case LS_LOCAL_CONF:
    case LS_REFER:
    case LS_RETRIEVING:
    case LS_HELD_ON_DIALING:
    case LS_HELD_ON_REMOTE_RINGING:
        return has_call;
    default:
        return !has_call;
    }
}

const char* check_call(const line& line, const call& call) {
    const bool current = line.current_call == &call;
    const bool pending = line.pending_calls.contains(call);
    if (current && pending)
        return "a call is both current and pending";
    if (!current && !pending && !line.ct_sessions.search(ct_session_cmp_call, call))
        return "a call is neither current, pending nor in a transfer session";
    return call.phase == call_phase::ended ? "a call has ended and was not released" : nullptr;
}

const char* check_line(const line& line) {
    if (!current_call_fits_state(line))
        return line.current_call ? "a current call in a state that has none" : "no current call";
    int sessions = 0;
    for (const call& call : line.calls) {
        if (const char* fault = check_call(line, call))
            return fault;
        sessions += call.session_id != no_session;
    }
    const int open = line.gateway.client ? line.gateway.client->session_count() : 0;
    return open == sessions ? nullptr : "the open gateway sessions are not those of the calls";
}

} // namespace

std::string app_check_invariants(const app& app) {
    for (const group& group : app.phone.groups)
        for (const line& line : group.lines)
            if (const char* fault = check_line(line))
                return format("line %d in state %d: %s", line.number, line.state, fault);
    return {};
}

} // namespace tipring
