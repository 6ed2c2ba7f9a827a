#include "agent/mid_call.h"

#include "agent/account_services.h"
#include "agent/call_ops.h"
#include "agent/dial.h"
#include "agent/media.h"
#include "agent/offer_answer.h"
#include "agent/send.h"
#include "agent/sipmsg/auth.h"
#include "agent/sipmsg/common.h"
#include "agent/sipmsg/dialog_requests.h"
#include "agent/sipmsg/invite.h"
#include "runtime/log.h"
#include "sip/dialog.h"
#include "sip/rfc2833.h"
#include "sip/wire.h"

namespace tipring {
namespace {

struct media_step {
    const char* announcement;
    bool (*run)(call&);
    const char* failure;
};

/// By reinvite_kind.
constexpr media_step media_steps[] = {
    {"hold!!", phone_disable_media, "disable media error!"},
    {"retrieve!!", phone_enable_media, "enable media error!"},
    {"conference!!", phone_enable_media_conf, "enable media error!"},
    {"T38!!", phone_disable_media, "disable media error!"},
};

bool offer_t38(call& call) {
    sip_sdp fax = line_create_t38_sdp(call);
    if (!fax)
        return false;
    call.voice_sdp = std::exchange(call.local_sdp, std::move(fax));
    return true;
}

bool set_reinvite_body(osip_message_t& request, call& call) {
    if (!call.local_sdp)
        return false;
    if (call.reinvite == REINVITE_HOLD)
        return set_sdp_body(request, line_create_hold_sdp(*call.local_sdp).get());
    if (call.reinvite == REINVITE_RETRIEVE)
        return set_sdp_body(request, line_create_resume_sdp(*call.local_sdp).get());
    return set_sdp_body(request, call.local_sdp.get());
}

bool send_reinvite(call& call, sip_message request) {
    call.reinvite_transaction = phone_send_request(phone_of(call), std::move(request));
    if (!call.reinvite_transaction)
        return false;
    // After a provisional response the stack would wait for ever.
    phone_limit_transaction(phone_of(call), *call.reinvite_transaction, invite_ts_exp);
    return true;
}

bool run_media_step(call& call, reinvite_kind kind) {
    const media_step& step = media_steps[kind];
    LOG("%s", step.announcement);
    if (step.run(call))
        return true;
    LOG("%s", step.failure);
    return false;
}

/// Offers what the call's descriptions say now.
bool send_new_reinvite(call& call, reinvite_kind kind, sip_message request) {
    call_return_to_voice(call);
    call.reinvite = kind;
    call.auth_attempts = 0;
    set_call_authorization(call, *request);
    return (kind != REINVITE_T38 || offer_t38(call)) && set_reinvite_body(*request, call) &&
           send_reinvite(call, std::move(request));
}

bool is_dtmf_digits(std::string_view keys) { return keys.find_first_not_of("1234567890*# ") == std::string_view::npos; }

bool send_info(call& call, std::string_view content_type, std::string_view body) {
    sip_message request = build_info_msg(call, content_type, body);
    if (!request) {
        LOG("build info msg error!");
        return false;
    }
    LOG("INFO:\n %s", osip_message_to_str(*request).c_str());
    return phone_send_request(phone_of(call), std::move(request));
}

bool dtmf_with_sip_info(call& call, char key, dtmf_type method) {
    if (method == DTMF_INFO_RELAY)
        return send_info(call, "application/dtmf-relay", format("Signal=%c\r\nDuration=160\r\n", key));
    auto event = rfc2833_create_event(key);
    const auto payload = event ? rfc2833_fill_buffer(*event) : std::nullopt;
    if (!payload)
        return false;
    LOG("%x %x %x %x", (*payload)[0], (*payload)[1], (*payload)[2], (*payload)[3]);
    return send_info(call, "audio/telephone-event", as_text(*payload));
}

sip_message new_reinvite_msg(call& call) {
    sip_message request = build_reinvite_msg(call);
    if (!request)
        LOG("build reinvite message error!");
    return request;
}

} // namespace

bool phone_reinvite(call& call, reinvite_kind kind) {
    // The fax tone is heard again and again: once our description is T.38, switched or still unanswered, the fax
    // goes on as it is.
    if (kind == REINVITE_T38 && call.local_sdp && is_t38(line_of(call), *call.local_sdp))
        return true;
    // A peer refuses a second INVITE while it answers the first, and a refused re-INVITE ends the call: the channel
    // switches now, and the request waits for that answer.
    if (call.reinvite_transaction) {
        if (!run_media_step(call, kind))
            return false;
        call.next_reinvite = kind;
        return true;
    }
    sip_message request = new_reinvite_msg(call);
    if (!request)
        return false;
    call.next_reinvite.reset();
    return run_media_step(call, kind) && send_new_reinvite(call, kind, std::move(request));
}

void phone_send_next_reinvite(call& call) {
    const std::optional<reinvite_kind> kind = std::exchange(call.next_reinvite, std::nullopt);
    if (!kind || call.phase != call_phase::answered || call.reinvite_transaction)
        return;
    if (sip_message request = new_reinvite_msg(call))
        send_new_reinvite(call, *kind, std::move(request));
}

bool phone_reinvite_with_auth(call& call, const osip_message_t& response) {
    sip_message request = build_reinvite_msg2(call);
    if (!request || !set_reinvite_body(*request, call)) {
        LOG("build reinvite message error!");
        return false;
    }
    answer_challenge(*request, call_number(call), response, &call.credentials);
    return send_reinvite(call, std::move(request));
}

bool call_return_to_voice(call& call) {
    if (!call.voice_sdp)
        return false;
    sdp_set_next_version(*call.voice_sdp, *call.local_sdp);
    call.local_sdp = std::move(call.voice_sdp);
    call.t38_pending = false;
    return true;
}

bool phone_refer(call& call, std::string target, const tipring::call* replaced, ztext request_host) {
    if (gi_mul_svr || gi_mul_num)
        take_selection(target);
    const sip_address refer_to = parse_target(target, call_account(call).proxy);
    if (!refer_to)
        return false;
    LOG("url=%s", to_text(*refer_to->url).c_str());
    if (replaced) {
        const std::string replaces = dialog_replaces_value(*replaced->dialog);
        LOG_RED("%s", replaces.c_str());
        add_uri_header(*refer_to->url, "Replaces", replaces);
    }
    sip_message request = build_refer_msg(call, *refer_to, request_host);
    if (!request) {
        LOG("build refer message error!");
        return false;
    }
    set_call_authorization(call, *request);
    call.refer_attempts = 0;
    return phone_send_request(phone_of(call), std::move(request));
}

bool phone_refer_with_auth(call& call, const osip_message_t& challenged, const osip_message_t& response) {
    return call.refer_attempts++ < max_challenges &&
           phone_send_request(phone_of(call), build_refer_msg_with_auth(challenged, response, call));
}

bool phone_dtmf(call& call, std::string_view keys) {
    if (keys.empty() || !is_dtmf_digits(keys))
        return false;
    const dtmf_type method = call.peer_dtmf_type.value_or(gi_outband_dtmf_type);
    if (method == DTMF_INFO_RELAY || method == DTMF_INFO_TELEPHONE_EVENT)
        return dtmf_with_sip_info(call, keys.front(), method);
    if (method == DTMF_MG_RFC2833)
        call_send_dtmf_event(call, keys.front());
    return true;
}

bool phone_flashhook(call& call) { return send_info(call, "application/broadsoft", "event flashhook\r\n"); }

} // namespace tipring
