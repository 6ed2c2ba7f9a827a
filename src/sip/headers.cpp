#include "sip/headers.h"

#include "sip/uri.h"

namespace tipring {
namespace {

void append_line(std::string& text, std::string_view name, std::string_view value) {
    text.append(name).append(": ").append(printable(value)).append("\r\n");
}

template <class T>
std::string value_text(int (*to_str)(const T*, char**), const void* value) {
    char* text = nullptr;
    return to_str(static_cast<const T*>(value), &text) == OSIP_SUCCESS ? osip_take(text) : "";
}

template <class T>
std::string value_text(std::string (*write)(const T&), const void* value) {
    return write(*static_cast<const T*>(value));
}

/// Ours in place of the library's, which always escapes "#".
std::string address_text(const osip_from_t& address) { return to_text(address); }

template <auto Field, auto Write>
void single(std::string& text, std::string_view name, const osip_message_t& message) {
    if (message.*Field)
        append_line(text, name, value_text(Write, message.*Field));
}

template <auto List, auto Write>
void each(std::string& text, std::string_view name, const osip_message_t& message) {
    for (const char& value : items<char>{message.*List})
        append_line(text, name, value_text(Write, &value));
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
    {"Via",                 osip_message_set_via,                 each<&msg::vias, osip_via_to_str>},
    {"Record-Route",        osip_message_set_record_route,        each<&msg::record_routes, address_text>},
    {"Route",               osip_message_set_route,               each<&msg::routes, address_text>},
    {"From",                osip_message_set_from,                single<&msg::from, address_text>},
    {"To",                  osip_message_set_to,                  single<&msg::to, address_text>},
    {"Call-ID",             osip_message_set_call_id,             single<&msg::call_id, osip_call_id_to_str>},
    {"CSeq",                osip_message_set_cseq,                single<&msg::cseq, osip_cseq_to_str>},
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
