#include "callback/invite_in.h"

#include "agent/call_ops.h"
#include "agent/dial.h"
#include "agent/media.h"
#include "agent/offer_answer.h"
#include "agent/resend.h"
#include "agent/send.h"
#include "callback/peer_info.h"
#include "callback/reinvite_in.h"
#include "callback/routing.h"
#include "control/call_end.h"
#include "control/incoming.h"
#include "control/texts.h"
#include "model/lifetime.h"
#include "runtime/log.h"
#include "sip/dialog.h"
#include "sip/message.h"

// A function here that gives an int gives the status to refuse the INVITE with, or 0.

namespace tipring {
namespace {

void bind_account(call& call, alias* called, ztext user) {
    if (called)
        call_bind(call, *called, get_contact_by_dial_digits(*called, user));
    else if (alias* first = group_of(call).accounts.first(); gi_p2p != P2P_OFF)
        call_bind(call, *first, *first->numbers.first());
    if (gi_gateway && call.number && call.number->dial_digits != user)
        call.called_number = user;
}

bool comes_from_trunk(const call& call) {
    return !call.account || call.account->trunk_gateways.empty() ||
           call.account->trunk_gateways.search(trunk_gw_cmp, app_of(call).last_sender);
}

/// For a call from this very device the gateway gets no address to face.
sockaddr_in media_peer(const phone& phone, const sdp_message_t* offer) {
    sockaddr_in peer = phone.server_address;
    if (offer && session_address(*offer) == text_before(phone.public_address, ':')) {
        LOG("Is is local address");
        peer.sin_addr = {};
    }
    return peer;
}

int prepare_media(call& call, const osip_message_t& invite) {
    received_sdp offer = get_sdp(invite);
    if (offer.unreadable)
        return 400;
    if (!offer.sdp || session_address(*offer.sdp).empty())
        LOG("call opening media...");
    if (!call_open_media(call, media_peer(phone_of(call), offer.sdp.get()))) {
        LOG("open media error!");
        return 606;
    }
    LOG("%s", offer.sdp ? "INVITE have SDP" : "INVITE non SDP");
    call.offer_received = offer.sdp != nullptr;
    call_set_remote_sdp(call, std::move(offer.sdp));
    call.local_sdp = call.remote_sdp ? call_create_local_sdp(call, *call.remote_sdp) : line_create_sdp_with_call(call);
    if (call.local_sdp)
        return 0;
    LOG("create local sdp error!");
    return 606;
}

int send_progress(call& call, osip_transaction_t& transaction, const osip_message_t& invite) {
    const alias* called = group_of(call).accounts.search(alias_search_by_dial_digits, user_of(invite.req_uri));
    sip_message trying = build_call_response(call, invite, 100, called);
    call.dialog = dialog_as_uas(invite, *trying);
    if (!call.dialog) {
        LOG("dialog init error!");
        return 500;
    }
    call.invite_transaction = &transaction;
    transaction_respond(transaction, std::move(trying));
    if (gi_gateway && !gi_early_media)
        return 0;
    sip_message ringing = build_call_response(call, invite, gi_early_media ? 183 : 180, called);
    if (gi_early_media && set_sdp_body(*ringing, call.local_sdp.get()))
        phone_init_media(call, format_from::local_sdp);
    transaction_respond(transaction, std::move(ringing));
    return 0;
}

void adopt_account(line& line, const call& call) {
    if (!call.account)
        return;
    line.account = call.account;
    line.account->default_number = call.number;
}

void take_over(line& line, call& replaced, call& call) {
    line_replace_call(line, replaced, call);
    phone_bye(replaced);
    adopt_account(line, call);
    phone_connect(call);
    if (call.kind == CALL_IN_CONF)
        phone_enable_media_conf(call);
    if (line_is_held(line))
        line_change_state(line, LNE_RETRIEVE);
    line_change_state(line, LNE_REFRESH);
}

/// The limit counts the line's current call too.
bool has_room_to_wait(const line& line, const call& call) {
    if (gi_pending_lbc && call.number)
        return call.number->active_calls <= gi_max_pending_call;
    return line.pending_calls.count() + 1 < gi_max_pending_call;
}

int queue(line& line, call& call) {
    if (!has_room_to_wait(line, call))
        return 486;
    line_queue_waiting_call(line, call);
    if (gi_dispatch && call.account)
        line_ui_cmd(line, format("PEND%d%s", call.account->i_id - 1, call_get_user_name(call).c_str()));
    else
        line_change_state(line, LNE_REFRESH);
    return 0;
}

void ring(line& line, call& call, const osip_message_t& invite) {
    line.ring_pattern = get_ring_pattern(invite);
    line_make_current(line, call);
    adopt_account(line, call);
    line_change_state(line, LNE_CALL_IN);
}

int set_up_call(call& call, const call_route& route, osip_transaction_t& transaction, const osip_message_t& invite) {
    get_vos_key(invite, call);
    get_remote_party_id(invite, call);
    get_p_asserted_identity(invite, call);
    get_remote_party_outband_dtmf_type(invite, call);
    bind_account(call, route.account, user_of(invite.req_uri));
    if (!comes_from_trunk(call)) {
        LOG("invite not from trunk gateway!");
        return 403;
    }
    if (const int refusal = prepare_media(call, invite))
        return refusal;
    if (const int refusal = send_progress(call, transaction, invite))
        return refusal;
    if (route.waits)
        return queue(*route.destination, call);
    if (route.replaced)
        take_over(*route.destination, *route.replaced, call);
    else
        ring(*route.destination, call, invite);
    return 0;
}

int invite_process(phone& phone, osip_transaction_t& transaction, const osip_message_t& invite) {
    const call_route route = route_call(phone, invite);
    if (route.forwarder)
        forward_process(transaction, *route.forwarder);
    if (route.rings_before_refusal)
        phone_respond(phone, transaction, 180);
    if (!route.destination)
        return route.refusal;
    call& call = call_create(*route.destination, call_phase::offered);
    const int refusal = set_up_call(call, route, transaction, invite);
    if (refusal)
        call_destroy(call);
    return refusal;
}

} // namespace

void ist_invite_received(app& app, osip_transaction_t& transaction, osip_message_t& invite) {
    call* call = phone_search_call_by_dialog_uas(app.phone, invite);
    if (const int refusal =
            call ? reinvite_process(*call, transaction, invite) : invite_process(app.phone, transaction, invite))
        phone_respond(app.phone, transaction, refusal);
}

void incoming_invite_ended(phone& phone, const osip_transaction_t& transaction) {
    call* call = phone_search_call_by_inv_trans(phone, transaction);
    if (!call || call->phase != call_phase::offered)
        return;
    resend_stop_ringing(phone, *request_of(transaction));
    line_call_ended(*call);
}

} // namespace tipring
