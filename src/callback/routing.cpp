#include "callback/routing.h"

#include "runtime/log.h"
#include "sip/message.h"

namespace tipring {
namespace {

call_route refuse(int status, const char* why) {
    LOG("%s", why);
    return {.refusal = status};
}

group* find_group(const phone& phone, std::string_view user) {
    group* found = phone_search_group_by_number(phone, user);
    if (!found && gi_gateway)
        found = phone.groups.search(group_gw_prefix_cmp, user);
    if (!found && gi_gateway)
        found = phone.groups.search(group_gw_prefix_cmp2, user);
    const bool takes_any_user = gi_gateway ? gi_gateway == 1 : gi_p2p != P2P_OFF;
    return !found && takes_any_user ? phone.groups.first() : found;
}

alias* find_account(const group& group, std::string_view user) {
    alias* account = group.accounts.search(alias_search_by_dial_digits, user);
    return !account && gi_gateway ? group.accounts.search(alias_gw_prefix_cmp, user) : account;
}

line* find_idle_line(const group& group) {
    if (line* preferred = gi_default_line ? group.lines.search(match_idle_line_by_id, gi_default_line) : nullptr)
        return preferred;
    return gi_gateway ? line_search_idle2(group.lines) : group.lines.search(line_search_idle);
}

const alias* find_forwarder(const group& group, std::string_view user, bool busy) {
    const alias* account = group.accounts.search(alias_forward_cmp, user);
    if (account && account->forward == FWD_ALWAYS) {
        LOG("unconditional forward!");
        return account;
    }
    if (account && busy && (account->forward == FWD_BUSY || account->forward == FWD_BUSY_NOANSWER)) {
        LOG(" busy forward!");
        return account;
    }
    return nullptr;
}

call_route route_replacing(const group& group, alias* account, std::string_view replaces) {
    call* replaced = group_search_call_by_replaces(group, replaces);
    if (!replaced || line_of(*replaced).current_call != replaced || !line_is_talking(line_of(*replaced)))
        return refuse(481, "no call to replace!");
    LOG("call exist!");
    return {.destination = &line_of(*replaced), .account = account, .replaced = replaced};
}

call_route route_when_busy(const group& group, alias* account) {
    if (line* unregistered = gi_p2p != P2P_OFF ? group.lines.search(line_search_error_idle) : nullptr)
        return {.destination = unregistered, .account = account};
    LOG("all lines are busy!");
    if (gi_omode == 5) {
        LOG("operation mode 5 do not support call wait!");
        return {.refusal = 486, .rings_before_refusal = true};
    }
    if (account ? !account->call_waiting : !gi_is_waiting)
        return refuse(gi_gateway ? 503 : 486, "no call waiting send busy!");
    return {.destination = line_search_min_pending(group.lines), .account = account, .waits = true};
}

} // namespace

call_route route_call(phone& phone, const osip_message_t& invite) {
    const ztext user = user_of(invite.req_uri);
    if (!tag_of(invite.to).empty())
        return refuse(400, "bad invite message!");
    if (user.empty())
        return refuse(400, "user name not found!");
    const group* group = find_group(phone, user);
    if (!group)
        return refuse(404, "no group match the user name!");

    const ztext port = find_param(invite.req_uri->url_params, "port").value_or("");
    line* idle = port.empty() ? find_idle_line(*group)
                              : group->lines.search(match_idle_line_by_id, static_cast<int>(to_unsigned(port)));
    if (!port.empty() && !idle)
        return {.refusal = 403};
    alias* account = find_account(*group, user);
    const auto replaces = find_header(invite, "Replaces");
    if (replaces) // it continues a call that is already ours: forwarding it would redirect the replacement
        return route_replacing(*group, account, *replaces);
    if (const alias* forwarder = find_forwarder(*group, user, !idle))
        return {.forwarder = forwarder};
    return idle ? call_route{.destination = idle, .account = account} : route_when_busy(*group, account);
}

} // namespace tipring
