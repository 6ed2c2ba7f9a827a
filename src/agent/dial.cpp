#include "agent/dial.h"

#include "agent/account_services.h"
#include "agent/media.h"
#include "agent/offer_answer.h"
#include "agent/send.h"
#include "agent/sipmsg/auth.h"
#include "agent/sipmsg/common.h"
#include "agent/sipmsg/invite.h"
#include "model/lifetime.h"
#include "runtime/log.h"

#include <algorithm>
#include <utility>

namespace tipring {
namespace {

/// The number that the call is from; null when that is none of a registered account.
contact* choose_number(const group& group, std::string& dialled) {
    const bool has_server = gi_p2p != P2P_IN_USE;
    if (gi_mul_svr && has_server) {
        const alias* account = get_alias_by_id(group, take_selection(dialled).value_or(0));
        return account && account->state == REG_OK ? account->numbers.first() : nullptr;
    }
    const alias* account = get_registered_alias(group);
    if (!gi_mul_num || !has_server)
        return account ? account->numbers.first() : nullptr;
    LOG("contact=%s", dialled.c_str());
    const int index = take_selection(dialled).value_or(0);
    LOG("contact=%s", dialled.c_str());
    return account ? alias_get_contact_by_id(*account, index) : nullptr;
}

/// Takes out a port that is no port number, which the next hop counts as none: the INVITE then names the port that it
/// is sent to, in a form that the target can read.
sip_address with_port_number(sip_address target) {
    osip_uri_t& uri = *target->url;
    const ztext port = port_of(&uri);
    const bool is_decimal = std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!port.empty() && !(is_decimal && is_port_number(to_int(port))))
        osip_take(std::exchange(uri.port, nullptr));
    return target;
}

bool send_invite(call& call, sip_message invite) {
    call.invite_transaction = phone_send_request(phone_of(call), std::move(invite));
    call.account->invite_transaction = call.invite_transaction;
    return call.invite_transaction;
}

bool open_and_send(call& call, const osip_to_t& target, sip_sdp (*create_offer)(const tipring::call&)) {
    sip_message invite = build_invite_msg(call, target);
    if (!invite) {
        LOG("build invite message error!");
        return false;
    }
    get_vos_key(*invite, call);
    if (!phone_open_media(call)) {
        LOG("open media error!");
        return false;
    }
    if (gi_invite_non_sdp) {
        call.local_sdp = create_offer(call);
        if (!set_sdp_body(*invite, call.local_sdp.get())) {
            LOG("create local sdp error!");
            return false;
        }
    }
    return send_invite(call, std::move(invite));
}

call* start_call(line& line, contact& number, const osip_to_t& target, caller_id identity,
                 sip_sdp (*create_offer)(const call&)) {
    call& call = call_create(line, call_phase::calling);
    LOG("create call addr:%p", static_cast<void*>(&call));
    call_bind(call, account_of(number), number);
    call.identity = identity;
    if (open_and_send(call, target, create_offer))
        return &call;
    call_destroy(call);
    return nullptr;
}

call* start_current_call(line& line, contact& number, std::string_view whom, caller_id identity) {
    line.account = &account_of(number);
    line.account->default_number = &number;
    const sip_address target = parse_target(whom, line.account->proxy);
    call* call = target ? start_call(line, number, *target, identity, line_create_sdp) : nullptr;
    if (call)
        line_make_current(line, *call);
    return call;
}

void set_replaces_header(const osip_message_t& challenged, osip_message_t& request) {
    if (const auto replaces = find_header(challenged, "Replaces"))
        add_header(request, "Replaces", *replaces);
}

} // namespace

invite_result phone_invite(line& line, std::string& dialled) {
    gi_set_ptime = gi_ptime; // whether a call comes of it or not: an answer's packet time lasts until the next attempt
    const caller_id identity = dialled.starts_with('_') ? caller_id::anonymous : caller_id::shown;
    if (identity == caller_id::anonymous)
        dialled.front() = ' ';
    contact* number = choose_number(group_of(line), dialled);
    if (!number) {
        LOG("Alias not found!");
        return invite_result::no_account;
    }
    call* call = start_current_call(line, *number, dialled, identity);
    if (!call)
        return invite_result::failed;
    call->dialled = dialled;
    return invite_result::sent;
}

call* phone_redirect(const call& redirected, std::string_view target) {
    gi_set_ptime = gi_ptime;
    line& line = line_of(redirected);
    if (!redirected.number || !get_registered_alias(group_of(line)))
        return nullptr;
    call* call = start_current_call(line, *redirected.number, target, redirected.identity);
    if (call) {
        call->dialled = redirected.dialled;
        call->redirections = redirected.redirections + 1;
    }
    return call;
}

call* phone_transfer_invite(call& first, ztext refer_to) {
    const alias& account = call_account(first);
    const std::string& server = phone_of(first).server;
    const sip_address target = parse_target(refer_to, server.empty() ? account.server : server);
    if (!target)
        return nullptr;
    if (const auto replaces = find_param(target->url->url_headers, "replaces"))
        LOG("%s:%s", "Replaces", replaces->c_str());
    phone_disable_media(first);
    return start_call(line_of(first), first.number ? *first.number : *account.default_number, *target, caller_id::shown,
                      line_create_sdp_with_call);
}

bool phone_invite_with_auth(call& call, const osip_transaction_t& challenged, const osip_message_t& response) {
    const alias* account = phone_search_alias_by_inv_transaction(phone_of(call), challenged);
    const sip_address to =
        account
            ? parse_address(format("<sip:%s@%s>", escape_user(user_of(response.to)).c_str(), account->proxy.c_str()))
            : clone(*response.to);
    if (!to) {
        LOG("contact error!");
        return false;
    }
    sip_message invite = build_invite_msg(call, *to, &response);
    if (!invite) {
        LOG("build invite msg error!");
        return false;
    }
    set_replaces_header(*request_of(challenged), *invite);
    set_sdp_body(*invite, call.local_sdp.get());
    answer_challenge(*invite, call_number(call), response, &call.credentials);
    call.dialog.reset();
    const bool sent = send_invite(call, std::move(invite));
    LOG("old trans(%p),new trans(%p)", static_cast<const void*>(&challenged),
        static_cast<void*>(call.invite_transaction));
    return sent;
}

sip_address parse_target(std::string_view text, const std::string& host) {
    const std::string trimmed{chop(text)};
    sip_address target = parse_address(trimmed);
    // An address in angle brackets is taken as it is written: "sip:" before it would make "<sip" or "<tel" the user.
    if (host_of(target.get()).empty() && !contains(trimmed, "<")) {
        LOG("add \"sip:\"");
        target = parse_address(format("sip:%s", trimmed.c_str()));
    }
    if (host_of(target.get()).empty()) {
        LOG("contact error!");
        return nullptr;
    }
    if (!user_of(target.get()).empty()) {
        LOG("user = %s", user_of(target.get()).c_str());
        LOG("host = %s", host_of(target.get()).c_str());
        return with_port_number(std::move(target));
    }
    LOG("no host");
    return parse_address(format("<sip:%s@%s>", escape_user(host_of(target.get())).c_str(), host.c_str()));
}

contact* get_contact_from_msg(const osip_message_t& message, const alias& account) {
    const ztext user = user_of(message.from);
    contact* number = account.numbers.search(contact_cmp, user);
    return !number && !user.empty() && gi_cid_fw_mode ? account.default_number : number;
}

void get_vos_key(const osip_message_t& invite, call& call) {
    if (!gi_vos_crypt)
        return;
    call.call_reference = static_cast<unsigned char>(call_id_of(invite)[0]);
    LOG("vos_key=%d", call.call_reference);
}

} // namespace tipring
