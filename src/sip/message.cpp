#include "sip/message.h"

#include <utility>

namespace tipring {
namespace {

constexpr std::pair<std::string_view, std::string_view> compact_forms[] = {
    {"a", "Accept-Contact"}, {"b", "Referred-By"},     {"d", "Request-Disposition"},
    {"j", "Reject-Contact"}, {"k", "Supported"},       {"o", "Event"},
    {"r", "Refer-To"},       {"s", "Subject"},         {"u", "Allow-Events"},
    {"y", "Identity"},       {"x", "Session-Expires"},
};

std::string_view long_form(std::string_view name) {
    if (name.size() == 1)
        for (const auto& [letter, full] : compact_forms)
            if (equals_nocase(letter, name))
                return full;
    return name;
}

/// Takes lines off the front of `rest`, up to and with the first that `is_wanted`. False when there is none.
bool skip_through(std::string_view& rest, auto is_wanted) {
    while (!rest.empty())
        if (is_wanted(next_field(rest, '\n')))
            return true;
    return false;
}

std::string delimiter_of(const osip_content_type_t& type) {
    const std::string_view boundary = find_param(type.gen_params, "boundary").value_or("");
    return std::string{"--"}.append(boundary.starts_with('"') ? text_before(boundary.substr(1), '"') : boundary);
}

std::optional<std::string_view> first_part(std::string_view body, std::string_view delimiter) {
    const char* last_line = nullptr;
    const auto is_delimiter = [&](std::string_view line) {
        last_line = line.data();
        return line.starts_with(delimiter);
    };
    const auto is_empty = [](std::string_view line) { return chop(line).empty(); };
    if (delimiter == "--" || !skip_through(body, is_delimiter) || !skip_through(body, is_empty))
        return std::nullopt;
    const char* const start = body.data();
    if (!skip_through(body, is_delimiter))
        return std::nullopt;
    std::string_view part{start, last_line};
    for (const char line_end : {'\n', '\r'}) // belongs to the delimiter
        part.remove_suffix(part.ends_with(line_end));
    return part;
}

sip_message new_message() {
    osip_message_t* message = nullptr;
    if (osip_message_init(&message) == OSIP_SUCCESS)
        message->sip_version = osip_copy("SIP/2.0");
    return sip_message{message};
}

template <class T>
void append_copy(int (*copy)(const T*, T**), const T& original, osip_list_t& list) {
    T* result = nullptr;
    if (copy(&original, &result) == OSIP_SUCCESS)
        osip_list_add(&list, result, -1);
}

bool is_party(const osip_from_t* address) {
    return address && address->url && find_param(address->gen_params, "tag") != "";
}

bool has_start_line(const osip_message_t& message) {
    if (is_response(message))
        return message.status_code >= 100 && message.status_code <= 699;
    return message.sip_method && message.req_uri;
}

} // namespace

bool is_response(const osip_message_t& message) { return message.status_code != 0; }

ztext method_of(const osip_message_t& message) {
    if (!is_response(message))
        return message.sip_method;
    return message.cseq ? message.cseq->method : nullptr;
}

ztext cseq_of(const osip_message_t& message) { return message.cseq ? message.cseq->number : nullptr; }

std::string call_id_of(const osip_message_t& message) {
    if (!message.call_id)
        return "";
    std::string text{ztext{message.call_id->number}};
    if (message.call_id->host)
        text.append("@").append(message.call_id->host);
    return text;
}

std::optional<ztext> find_header(const osip_message_t& message, std::string_view name) {
    for (const osip_header_t& header : items<osip_header_t>{message.headers})
        if (equals_nocase(long_form(ztext{header.hname}), long_form(name)))
            return header.hvalue;
    return std::nullopt;
}

bool has_content_type(const osip_message_t& message, std::string_view type) {
    const osip_content_type_t* actual = message.content_type;
    return actual && equals_nocase(ztext{actual->type}, text_before(type, '/')) &&
           equals_nocase(ztext{actual->subtype}, text_after(type, '/'));
}

bool is_multipart(const osip_message_t& message) {
    return message.content_type && equals_nocase(ztext{message.content_type->type}, "multipart");
}

std::optional<std::string_view> body_of(const osip_message_t& message) {
    const osip_body_t* body = items<osip_body_t>{message.bodies}.first();
    if (!body)
        return std::nullopt;
    const std::string_view bytes{body->body, body->length};
    return is_multipart(message) ? first_part(bytes, delimiter_of(*message.content_type)) : bytes;
}

std::optional<std::string> accept_of(const osip_message_t& message, int position) {
    const osip_accept_t* accept = items<osip_accept_t>{message.accepts}.at(position);
    if (!accept)
        return std::nullopt;
    return accept->type ? format("%s/%s", accept->type, ztext{accept->subtype}.c_str()) : "";
}

std::optional<std::string> alert_info_of(const osip_message_t& message) {
    const osip_alert_info_t* info = items<osip_alert_info_t>{message.alert_infos}.first();
    char* text = nullptr;
    if (!info || osip_call_info_to_str(info, &text) != OSIP_SUCCESS)
        return std::nullopt;
    return osip_take(text);
}

const osip_contact_t* contact_of(const osip_message_t& message) {
    const osip_contact_t* contact = items<osip_contact_t>{message.contacts}.first();
    return contact && contact->url ? contact : nullptr;
}

sip_message new_request(std::string_view method) {
    sip_message request = new_message();
    if (request)
        request->sip_method = osip_copy(method);
    return request;
}

sip_message new_response(int status, std::string_view reason) {
    sip_message response = new_message();
    if (response) {
        response->status_code = status;
        response->reason_phrase = osip_copy(reason);
    }
    return response;
}

void set_body(osip_message_t& message, std::string_view content_type, std::string_view body) {
    const std::string type{content_type}, bytes{body}; // either may be the message's own
    osip_content_type_free(std::exchange(message.content_type, nullptr));
    remove_bodies(message);
    add_header(message, "Content-Type", type);
    set_content_length(message, bytes.size());
    if (!bytes.empty())
        osip_message_set_body2(message, bytes);
}

bool osip_message_set_body2(osip_message_t& message, std::string_view bytes) {
    return osip_message_set_body(&message, bytes.data(), bytes.size()) == OSIP_SUCCESS;
}

void set_content_length(osip_message_t& message, std::size_t length) {
    osip_content_length_free(std::exchange(message.content_length, nullptr));
    add_header(message, "Content-Length", std::to_string(length));
}

void remove_bodies(osip_message_t& message) {
    osip_list_special_free(&message.bodies, [](void* body) { osip_body_free(static_cast<osip_body_t*>(body)); });
}

void set_request_uri(osip_message_t& request, sip_uri uri) {
    osip_uri_free(std::exchange(request.req_uri, uri.release()));
}

void set_from(osip_message_t& message, sip_address from) {
    osip_from_free(std::exchange(message.from, from.release()));
}

void set_to(osip_message_t& message, sip_address to) { osip_to_free(std::exchange(message.to, to.release())); }

void copy_parties(const osip_message_t& source, osip_message_t& message) {
    set_to(message, source.to ? clone(*source.to) : nullptr);
    set_from(message, source.from ? clone(*source.from) : nullptr);
    osip_call_id_t* call_id = nullptr;
    osip_call_id_clone(source.call_id, &call_id);
    osip_call_id_free(std::exchange(message.call_id, call_id));
}

void copy_routes(const osip_list_t& source, osip_list_t& destination) {
    for (const osip_route_t& route : items<osip_route_t>{source})
        if (route.url)
            append_copy(osip_from_clone, route, destination);
}

bool push_route(osip_message_t& message, ztext route) {
    sip_address address = parse_address(route);
    return address && osip_list_add(&message.routes, address.release(), 0) > 0;
}

void vias_copy(const osip_message_t& request, osip_message_t& response) {
    for (const osip_via_t& via : items<osip_via_t>{request.vias})
        append_copy(osip_via_clone, via, response.vias);
}

void copy_top_via(const osip_message_t& source, osip_message_t& message) {
    if (const osip_via_t* via = items<osip_via_t>{source.vias}.first())
        append_copy(osip_via_clone, *via, message.vias);
}

void record_routes_copy(const osip_message_t& request, osip_message_t& response) {
    copy_routes(request.record_routes, response.record_routes);
}

ztext branch_of(const osip_via_t& via) { return find_param(via.via_params, "branch").value_or(""); }

ztext top_branch(const osip_message_t& message) {
    const osip_via_t* via = items<osip_via_t>{message.vias}.first();
    return via ? branch_of(*via) : "";
}

bool is_complete(const osip_message_t& message) {
    const osip_via_t* via = items<osip_via_t>{message.vias}.first();
    return has_start_line(message) && via && via->host && message.call_id && message.call_id->number && message.cseq &&
           message.cseq->number && message.cseq->method && is_party(message.from) && is_party(message.to);
}

sip_event outgoing_event(sip_message message) {
    sip_event event{osip_new_outgoing_sipmessage(message.get())};
    if (event)
        event->sip = message.release();
    return event;
}

} // namespace tipring
