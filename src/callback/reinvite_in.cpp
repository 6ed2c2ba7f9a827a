#include "callback/reinvite_in.h"

#include "agent/call_ops.h"
#include "agent/media.h"
#include "agent/offer_answer.h"
#include "agent/resend.h"
#include "callback/peer_info.h"
#include "control/call_end.h"
#include "model/ui.h"
#include "runtime/log.h"
#include "sip/dialog.h"
#include "sip/message.h"

namespace tipring {
namespace {

bool is_heard(const call& call) { return line_of(call).current_call == &call && line_of(call).state == LS_CONNECTED; }

/// A pending call becomes the current one only if the line's state takes the event.
void raise_for(call& call, line_event event) {
    line& line = line_of(call);
    if (!line_takes(line, event))
        return;
    if (line.current_call != &call)
        LOG("have pending call");
    line_make_current(line, call);
    line_change_state(line, event);
}

int refuse(call& call, int status) {
    line& line = line_of(call);
    if (line.current_call == &call && line_change_state(line, LNE_REINVITE_BAD))
        return status;
    if (call.session_id == no_session) // a failed switch to fax has taken it
        line_drop_call(call);
    return status;
}

/// The states in which an offer that does not hold us gives the call back to the user.
bool resumes_in(const line& line) {
    return line_is_held(line) || line.state == LS_HOLDING || line.state == LS_IDLE || line.state == LS_DIAL ||
           line.state == LS_CALL_END;
}

void log_state(line_state state) {
    if (state == LS_HOLDING)
        LOG("line state is LS_HOLDING");
    else if (state == LS_HELD || state == LS_HELD_ON_DIALING)
        LOG("line state is LS_HELD_ON_DIALING");
    else if (state == LS_HELD_ON_REMOTE_RINGING)
        LOG("line state is LS_HELD_ON_REMOTE_RINGING");
    else if (state == LS_IDLE)
        LOG("line state is LS_HELD");
    else
        LOG("nm_state=%d", state);
}

/// Tells the gateway of the offer. Only a channel that was on is on afterwards.
int apply_offer(call& call, bool fax) {
    const bool heard = is_heard(call);
    if (heard)
        phone_disable_media(call);
    if (!fax) {
        phone_init_media(call, format_from::local_sdp, heard ? afterwards::enable : afterwards::leave);
        return 0;
    }
    if (const t38_switch result = phone_switch_to_t38(call, 1); result != t38_switch::done)
        return refuse(call, result == t38_switch::no_channel ? 606 : 403);
    line_ui_cmd(line_of(call), "T38");
    if (heard)
        phone_enable_media(call);
    return 0;
}

/// Makes our answer, or our offer when the peer made none, and tells the gateway.
int negotiate(call& call, sip_sdp offer) {
    if (offer)
        LOG("remote address %s, public address %s", session_address(*offer).c_str(),
            phone_of(call).public_address.c_str());
    sip_sdp local = offer ? call_create_local_sdp(call, *offer) : line_create_sdp_with_call(call);
    if (!local) {
        LOG("create local sdp error!");
        const bool fax_only = offer && !find_voice_media(*offer) && find_media(*offer, "image");
        return fax_only ? 606 : refuse(call, 606); // the voice call outlives a fax that we cannot take
    }
    call.local_sdp = std::move(local);
    call.voice_sdp.reset();
    if (offer && is_hold(*offer))
        return 0;
    call_set_remote_sdp(call, std::move(offer));
    if (!call.remote_sdp) {
        call.offer_received = false;
        return 0;
    }
    return apply_offer(call, is_t38(line_of(call), *call.remote_sdp));
}

void tell_line(call& call, bool holds_us) {
    line& line = line_of(call);
    if (holds_us) {
        LOG("SDP has hold message");
        return raise_for(call, LNE_HELD);
    }
    log_state(line.state);
    const bool shows_call = line.state == LS_CONNECTED || line.state == LS_DIAL;
    if (resumes_in(line))
        raise_for(call, LNE_RETRIEVE);
    if (shows_call)
        line_change_state(line, LNE_REFRESH);
}

void start_media_after_ack(call& call, format_from source) {
    if (is_heard(call) && source == format_from::local_sdp)
        phone_start_answered_media(call);
    else
        phone_init_media(call, source, is_heard(call) ? afterwards::enable : afterwards::leave);
}

} // namespace

int reinvite_process(call& call, osip_transaction_t& transaction, const osip_message_t& invite) {
    LOG_CHECKPOINT();
    const line& line = line_of(call);
    if (call.phase != call_phase::answered) {
        LOG("the first invite is not answered yet!");
        return 500;
    }
    if (call.reinvite_transaction) { // the offers cross: neither can be answered before the other
        LOG("our re-INVITE is not answered yet!");
        return 491;
    }
    get_remote_party_outband_dtmf_type(invite, call);
    if (line.current_call != &call && (line.current_call || !line.pending_calls.contains(call))) {
        LOG("can not reinvite pending call!");
        return 403;
    }
    received_sdp offer = get_sdp(invite);
    if (offer.unreadable)
        return refuse(call, 400);
    transaction_respond(transaction, build_call_response(call, invite, 100, call.account));
    get_p_asserted_identity(invite, call);

    const bool has_offer = offer.sdp != nullptr;
    const bool holds_us = has_offer && is_hold(*offer.sdp);
    if (const int refusal = negotiate(call, std::move(offer.sdp)))
        return refusal;
    sip_message response = build_call_response(call, invite, 200, call.account);
    if (has_offer || !gi_link_test)
        set_sdp_body(*response, call.local_sdp.get());
    transaction_respond(transaction, std::move(response));
    if (call.dialog)
        dialog_refresh_target(*call.dialog, invite);
    rerecv_note_invite(phone_of(call), invite);
    tell_line(call, holds_us);
    return 0;
}

bool transport_process_ack(phone& phone, const osip_message_t& ack) {
    LOG("transport process ack");
    call* call = phone_search_call_by_dialog_uas(phone, ack);
    if (!call) {
        LOG("can't find call!");
        return false;
    }
    if (line_of(*call).current_call != call)
        LOG("call is not current call");
    if (body_of(ack) && !has_content_type(ack, "application/sdp"))
        LOG("no sdp in message for ack!");
    if (call->offer_received) {
        if (gi_is_stun && !line_is_held(line_of(*call))) // see phone_connect
            start_media_after_ack(*call, format_from::local_sdp);
        return gi_is_stun || body_of(ack);
    }
    sip_sdp answer = get_sdp(ack).sdp;
    if (!answer && !call->remote_sdp && call->local_sdp) {
        // Our offer went unanswered, and the call has never had a description to go on with.
        LOG("no sdp in message for ack!");
        line_reinvite_failed(*call);
        return false;
    }
    if (answer) {
        call_set_remote_sdp(*call, std::move(answer));
        if (!is_hold(*call->remote_sdp) && !find_peer_voice_media(*call, *call->remote_sdp)) {
            LOG("no match audio codec");
            line_reinvite_failed(*call); // nothing that we offered can be heard, and a late offer has no refusal
            return false;
        }
        start_media_after_ack(*call, format_from::remote_sdp);
    }
    return false;
}

} // namespace tipring
