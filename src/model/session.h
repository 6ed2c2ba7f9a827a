// One call transfer, on either side. It outlives the line state that began it: the user hangs up at once, while the
// answer to the REFER, the reports and the ends of the two calls come later.
#pragma once

#include "model/call.h"

namespace tipring {

enum ct_role { CT_ROLE_TRANSFEROR = 0, CT_ROLE_TRANSFEREE = 1 };

enum ct_state {
    CT_END = 1,
    CT_WAITING_REFER_RESPONSE = 2,
    CT_WAITING_NOTIFY = 3,
    CT_REMOTE_RINGING = 5,
    CT_CONNECTING = 6,
};

enum ct_event {
    CTE_REFER_SUCCESS = 0,
    CTE_REFER_FAILED = 1,
    CTE_REMOTE_RINGING = 2,
    CTE_REMOTE_BUSY = 3,
    CTE_REMOTE_ANSWER = 4,
    CTE_FIRST_CALL_END = 5,
    CTE_SECOND_CALL_END = 6,
    CTE_NOTIFY_SUCCESS = 7,
    CTE_NOTIFY_FAILED = 8,
};

struct ct_session : obj_header {
    static constexpr const char* type_name = "ct_session";
    using event_type = ct_event;

    ct_session(obj_header& line, ct_role own_role, call& first, call* second, void (*on_lost)(ct_session&))
        : obj_header(type_name, &line), role(own_role),
          state(own_role == CT_ROLE_TRANSFEROR ? CT_WAITING_REFER_RESPONSE : CT_CONNECTING), first_call(&first),
          second_call(second), on_first_call_lost(on_lost) {}

    const ct_role role;
    ct_state state;
    call* first_call;  // the one that carries the REFER
    call* second_call; // transferor: the consultation call, if any; transferee: our call to the target
    void (*const on_first_call_lost)(ct_session&); // runs as a timer after call_destroy took the first call away
};

inline bool ct_session_cmp_call(const ct_session& session, const call& call) {
    return session.first_call == &call || session.second_call == &call;
}

} // namespace tipring
