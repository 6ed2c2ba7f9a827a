#include "agent/sipmsg/response.h"

#include "agent/sipmsg/common.h"
#include "agent/sipmsg/route.h"
#include "runtime/log.h"

namespace tipring {
namespace {

struct reason {
    int status;
    const char* phrase;
};

constexpr reason g_reason_map[] = {
    {100, "Trying"},
    {180, "Ringing"},
    {183, "Ringing"},
    {200, "OK"},
    {202, "Accepted"},
    {302, "Moved Temporarily"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {408, "Request Timeout"},
    {480, "Temporarily Unavailable"},
    {481, "Call/Transaction Does Not Exist"},
    {486, "Busy Here"},
    {487, "Request Terminated"},
    {491, "Request Pending"},
    {503, "Service Unavailable"},
    {606, "Not Acceptable"},
};

sip_message begin_response(const osip_message_t& request, const phone& phone, int status) {
    sip_message response = new_response(status, get_reason(status));
    copy_parties(request, *response);
    osip_cseq_clone(request.cseq, &response->cseq);
    vias_copy(request, *response);
    add_user_agent(*response, phone);
    record_routes_copy(request, *response);
    return response;
}

} // namespace

const char* get_reason(int status) {
    for (const reason& row : g_reason_map)
        if (row.status == status)
            return row.phrase;
    return "Unknown";
}

sip_message build_response_msg(const osip_message_t& request, const phone& phone, int status) {
    LOG("build response msg !!!!!!!!!!!!!!!!!!");
    sip_message response = begin_response(request, phone, status);
    if (!set_route2(*response, phone, request))
        LOG("set route fail!");
    return response;
}

sip_message build_3xx_msg(const osip_message_t& request, const alias& account, int status) {
    sip_message response = begin_response(request, phone_of(account), status);
    add_header(*response, "Contact",
               format("<sip:%s@%s>", escape_user(account.forward_number).c_str(), account.server.c_str()));
    set_route_by_alias(*response, account);
    return response;
}

void add_to_tag(osip_message_t& response, std::string_view tag) {
    if (response.to && tag_of(response.to).empty())
        set_tag(*response.to, tag);
}

} // namespace tipring
