#include "agent/sipmsg/route.h"

#include "runtime/log.h"
#include "sip/message.h"

namespace tipring {
namespace {

osip_route_t* first_route(const osip_message_t& message) { return items<osip_route_t>{message.routes}.first(); }

bool is_loose(const osip_route_t& route) { return route.url && find_param(route.url->url_params, "lr"); }

/// A port that is no port number counts as none, as the stack takes it in a Via.
int port_or(const osip_uri_t* uri, int fallback) {
    const int port = to_int(port_of(uri));
    return is_port_number(port) ? port : fallback;
}

/// The first Route becomes the Request-URI, and the Request-URI the last Route.
bool rewrite_for_strict_router(osip_message_t& request) {
    const sip_address route{first_route(request)};
    osip_list_remove(&request.routes, 0);
    if (!route->url) {
        LOG("clone uri error!");
        return false;
    }
    add_header(request, "Route", '<' + to_text(*request.req_uri) + '>');
    set_request_uri(request, clone(*route->url));
    if (request.req_uri)
        strip_for_request_uri(*request.req_uri);
    return true;
}

/// An account without an outbound proxy has said so in its own requests: here that is only no Route.
bool set_route_by_user(osip_message_t& message, const phone& phone, ztext user) {
    const alias* account = phone_search_alias_by_number(phone, user);
    if (!account || !account->s_outbound_proxy || !set_route_by_alias(message, *account))
        return false;
    LOG("ls_user_name:%s", user.c_str());
    return true;
}

} // namespace

bool is_ipaddr(std::string_view text) {
    return std::count_if(text.begin(), text.end(), [](char c) { return c == '.' || c == '*'; }) == 3;
}

bool has_strict_route(const osip_message_t& message) {
    return !is_response(message) && first_route(message) && !is_loose(*first_route(message));
}

std::optional<hop> sipmsg_get_destination(osip_message_t& message, const hop& proposed) {
    LOG("sipmsg get destination...");
    if (const osip_route_t* route = first_route(message); route && is_loose(*route))
        return hop{std::string{host_of(route)}, port_or(route->url, default_sip_port)};
    if (is_response(message)) {
        LOG("message is response!");
        return proposed;
    }
    const int default_port = port_or(message.req_uri, default_sip_port);
    if (has_strict_route(message) && !rewrite_for_strict_router(message))
        return std::nullopt;
    const ztext user = user_of(message.req_uri);
    const ztext host = gi_p2p != P2P_OFF && is_ipaddr(user) ? user : host_of(message.req_uri);
    return hop{std::string{host}, port_or(message.req_uri, default_port)};
}

bool set_route_by_alias(osip_message_t& message, const alias& account) {
    if (!account.s_outbound_proxy) {
        LOG("apst_alias->s_outbound_proxy is NULL");
        return false;
    }
    return !account.s_outbound_proxy->empty() &&
           push_route(message, format("<sip:%s;lr>", account.s_outbound_proxy->c_str()));
}

bool set_route(osip_message_t& request, const phone& phone) {
    return set_route_by_user(request, phone, user_of(request.from));
}

bool set_route2(osip_message_t& response, const phone& phone, const osip_message_t& request) {
    return set_route_by_user(response, phone, user_of(request.req_uri));
}

// The library keeps the route set with the nearest proxy first, for caller and callee alike.
void request_fill_route_from_dialog(osip_message_t& request, const osip_dialog_t& dialog) {
    copy_routes(dialog.route_set, request.routes);
}

bool request_fill_request_uri_from_dialog(const alias* account, osip_message_t& request, const osip_dialog_t& dialog) {
    const bool has_contact = dialog.remote_contact_uri && dialog.remote_contact_uri->url;
    const osip_uri_t& target = *(has_contact ? dialog.remote_contact_uri : dialog.remote_uri)->url;
    if (gi_ignore_contact && account) {
        const std::string user = escape_user(user_of(&target));
        const std::string uri = format("sip:%s%s%s", user.c_str(), user.empty() ? "" : "@", account->proxy.c_str());
        LOG("Request-url:%s", uri.c_str());
        set_request_uri(request, parse_uri(uri));
    } else {
        set_request_uri(request, clone(target));
    }
    if (!request.req_uri) {
        LOG("clone uri error!");
        return false;
    }
    strip_for_request_uri(*request.req_uri);
    return true;
}

} // namespace tipring
