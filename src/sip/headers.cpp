#include "sip/headers.h"

#include "sip/uri.h"

namespace tipring {
namespace {

/// The line of a header whose value `write` appends.
void write_line(std::string& text, std::string_view name, auto write) {
    text.append(name).append(": ");
    const std::size_t value = text.size();
    write(text);
    make_printable(text, value);
    text.append("\r\n");
}

void append_line(std::string& text, std::string_view name, std::string_view value) {
    write_line(text, name, [value](std::string& line) { line.append(value); });
}

template <class T>
void append_value(std::string& text, int (*to_str)(const T*, char**), const void* value) {
    char* written = nullptr;
    if (to_str(static_cast<const T*>(value), &written) == OSIP_SUCCESS)
        text.append(ztext{written});
    osip_free(written);
}

template <class T>
void append_value(std::string& text, void (*write)(std::string&, const T&), const void* value) {
    write(text, *static_cast<const T*>(value));
}

// Ours in place of the library's, which write the same with a block and a copy for each; its address writer also
// always escapes "#".

void address_text(std::string& text, const osip_from_t& address) { append_text(text, address); }

void via_text(std::string& text, const osip_via_t& via) {
    if (!via.host || !via.version || !via.protocol)
        return;
    const bool is_ipv6 = contains(via.host, ":");
    text.append("SIP/").append(via.version).append("/").append(via.protocol).append(is_ipv6 ? " [" : " ");
    text.append(via.host).append(is_ipv6 ? "]" : "");
    if (via.port)
        text.append(":").append(via.port);
    for (const osip_generic_param_t& param : items<osip_generic_param_t>{via.via_params})
        text.append(";").append(ztext{param.gname}).append(param.gvalue ? "=" : "").append(ztext{param.gvalue});
    if (via.comment)
        text.append(" (").append(via.comment).append(")");
}

void call_id_text(std::string& text, const osip_call_id_t& call_id) {
    if (call_id.number)
        text.append(call_id.number).append(call_id.host ? "@" : "").append(ztext{call_id.host});
}

void cseq_text(std::string& text, const osip_cseq_t& cseq) {
    if (cseq.number && cseq.method)
        text.append(cseq.number).append(" ").append(cseq.method);
}

template <auto Field, auto Write>
void single(std::string& text, std::string_view name, const osip_message_t& message) {
    if (message.*Field)
        write_line(text, name, [&](std::string& line) { append_value(line, Write, message.*Field); });
}

template <auto List, auto Write>
void each(std::string& text, std::string_view name, const osip_message_t& message) {
    for (const char& value : items<char>{message.*List})
        write_line(text, name, [&](std::string& line) { append_value(line, Write, &value); });
}

void others(std::string& text, std::string_view, const osip_message_t& message) {
    for (const osip_header_t& header : items<osip_header_t>{message.headers})
        append_line(text, printable(ztext{header.hname}), ztext{header.hvalue});
}

void allow_line(std::string& text, std::string_view name, const osip_message_t& message) {
    std::string methods;
    for (const osip_allow_t& allow : items<osip_allow_t>{message.allows})
        methods.append(methods.empty() ? "" : ", ").append(ztext{allow.value});
    if (!methods.empty())
        append_line(text, name, methods);
}

struct header_kind {
    std::string_view name;
    int (*set)(osip_message_t*, const char*);
    void (*append)(std::string& text, std::string_view name, const osip_message_t&);
};

using msg = osip_message_t;

// clang-format off
constexpr header_kind wire_order[] = {
    {"Via",                 osip_message_set_via,                 each<&msg::vias, via_text>},
    {"Record-Route",        osip_message_set_record_route,        each<&msg::record_routes, address_text>},
    {"Route",               osip_message_set_route,               each<&msg::routes, address_text>},
    {"From",                osip_message_set_from,                single<&msg::from, address_text>},
    {"To",                  osip_message_set_to,                  single<&msg::to, address_text>},
    {"Call-ID",             osip_message_set_call_id,             single<&msg::call_id, call_id_text>},
    {"CSeq",                osip_message_set_cseq,                single<&msg::cseq, cseq_text>},
    {"Contact",             osip_message_set_contact,             each<&msg::contacts, address_text>},
    {"Authorization",       osip_message_set_authorization,       each<&msg::authorizations, osip_authorization_to_str>},
    {"WWW-Authenticate",    osip_message_set_www_authenticate,    each<&msg::www_authenticates, osip_www_authenticate_to_str>},
    {"Proxy-Authenticate",  osip_message_set_proxy_authenticate,  each<&msg::proxy_authenticates, osip_www_authenticate_to_str>},
    {"Proxy-Authorization", osip_message_set_proxy_authorization, each<&msg::proxy_authorizations, osip_authorization_to_str>},
    {"",                    nullptr,                              others},
    {"Allow",               osip_message_set_allow,               allow_line},
    {"Content-Type",        osip_message_set_content_type,        single<&msg::content_type, osip_content_type_to_str>},
    {"Content-Encoding",    osip_message_set_content_encoding,    each<&msg::content_encodings, osip_content_length_to_str>},
    {"Mime-Version",        osip_message_set_mime_version,        single<&msg::mime_version, osip_content_length_to_str>},
    {"Call-Info",           osip_message_set_call_info,           each<&msg::call_infos, osip_call_info_to_str>},
    {"Alert-Info",          osip_message_set_alert_info,          each<&msg::alert_infos, osip_call_info_to_str>},
    {"Error-Info",          osip_message_set_error_info,          each<&msg::error_infos, osip_call_info_to_str>},
    {"Accept",              osip_message_set_accept,              each<&msg::accepts, osip_accept_to_str>},
    {"Accept-Encoding",     osip_message_set_accept_encoding,     each<&msg::accept_encodings, osip_accept_encoding_to_str>},
    {"Accept-Language",     osip_message_set_accept_language,     each<&msg::accept_languages, osip_accept_encoding_to_str>},
    {"Authentication-Info", osip_message_set_authentication_info, each<&msg::authentication_infos, osip_authentication_info_to_str>},
    {"Proxy-Authentication-Info", osip_message_set_proxy_authentication_info,
                                                                  each<&msg::proxy_authentication_infos, osip_authentication_info_to_str>},
    {"Content-Length",      osip_message_set_content_length,      nullptr},
};
// clang-format on

} // namespace

void add_header(osip_message_t& message, ztext name, std::string_view value) {
    const std::string text = printable(value);
    for (const header_kind& kind : wire_order)
        if (kind.set && equals_nocase(kind.name, name)) {
            kind.set(&message, text.c_str());
            return;
        }
    osip_message_set_header(&message, name.c_str(), text.c_str());
}

void append_headers(std::string& text, const osip_message_t& message, bool omit_route) {
    for (const header_kind& kind : wire_order)
        if (kind.append && !(omit_route && kind.name == "Route"))
            kind.append(text, kind.name, message);
}

} // namespace tipring
