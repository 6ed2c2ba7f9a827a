#include "control/conference.h"

#include "agent/call_ops.h"
#include "agent/media.h"
#include "control/hold.h"
#include "control/texts.h"
#include "model/lifetime.h"
#include "runtime/log.h"

namespace tipring {
namespace {

/// In LS_LOCAL_CONF it is there, but for the moment after it has hung up.
call* other_party(const line& line) {
    return line.pending_calls.search([](const call& call) { return call.kind == CALL_IN_CONF; });
}

bool fall_back_to_one_call(line& line) {
    call& call = *line.current_call;
    call.kind = CALL_ACTIVE;
    phone_enable_media(call);
    line_ui_cmd(line, format("callstate %s,,%ld", call_get_user_name(call).c_str(), call_duration(call)));
    return true;
}

} // namespace

bool on_connected_lue_local_conf(line& line) {
    call& current = *line.current_call;
    call* other = line.pending_calls.first();
    if (current.kind == CALL_IN_CONF || !other || other->kind == CALL_WAITING)
        return false;
    if (!phone_enable_media_conf(current) || !call_reinvite(*other, REINVITE_CONFERENCE)) {
        phone_enable_media(current);
        return false;
    }
    current.kind = other->kind = CALL_IN_CONF;
    other->transfer = XFER_NONE;
    line_ui_cmd(line, format("CONF(%s,%s)", call_get_user_name(current).c_str(), call_get_user_name(*other).c_str()));
    return true;
}

bool on_local_conf_lue_hook_off(line& line) {
    line_send_record(line, answered_record(*line.current_call));
    phone_bye(*line.current_call);
    if (call* other = other_party(line)) {
        line_make_current(line, *other);
        show_idle(line, answered_record(*other));
        phone_bye(*other);
    }
    return true;
}

bool on_local_conf_lne_call_end(line& line) {
    call* other = other_party(line);
    if (!other) {
        LOG("something very wrong!");
        return false;
    }
    line_send_record(line, answered_record(*line.current_call));
    call_destroy(*line.current_call);
    line_make_current(line, *other);
    return fall_back_to_one_call(line);
}

bool on_local_conf_lne_refresh(line& line) { return !other_party(line) && fall_back_to_one_call(line); }

} // namespace tipring
