#include "sip/uri.h"

#include <utility>

namespace tipring {
namespace {

/// What a field leaves unescaped besides letters and digits (RFC 3261, section 25.1).
struct mark_set {
    constexpr mark_set(std::string_view marks) {
        for (const std::uint8_t mark : marks)
            has[mark] = true;
    }
    bool has[256] = {};
};

constexpr mark_set user_marks{"-_.!~*'()&=+$,;?/"};
constexpr mark_set password_marks{"-_.!~*'()&=+$,"};
constexpr mark_set param_marks{"-_.!~*'()[]/:&+$"};
constexpr mark_set header_marks{"-_.!~*'()[]/?:+$"};

/// Without those that end the URI in an address that has no angle brackets.
constexpr mark_set bare_user_marks{"-_.!~*'()&=+$/"};

void append_escaped(std::string& text, std::string_view field, const mark_set& marks) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    for (const char c : field) {
        const auto byte = static_cast<std::uint8_t>(c);
        const bool is_plain = osip_is_alphanum(c) || marks.has[byte];
        text += is_plain ? c : '%';
        if (!is_plain)
            (text += digits[byte >> 4]) += digits[byte & 0x0F];
    }
}

void append_user(std::string& text, const osip_uri_t& uri) {
    append_escaped(text, uri.username, user_marks);
    if (uri.password)
        append_escaped(text += ':', uri.password, password_marks);
    text += '@';
}

void append_host(std::string& text, const osip_uri_t& uri) {
    const bool is_ipv6 = contains(host_of(&uri), ":");
    text.append(is_ipv6 ? "[" : "").append(host_of(&uri)).append(is_ipv6 ? "]" : "");
    if (uri.port)
        text.append(":").append(uri.port);
}

void append_params(std::string& text, const osip_list_t& params, char opener, char separator, const mark_set& marks) {
    for (const osip_uri_param_t& param : items<osip_uri_param_t>{params}) {
        append_escaped(text += std::exchange(opener, separator), ztext{param.gname}, marks);
        if (param.gvalue)
            append_escaped(text += '=', param.gvalue, marks);
    }
}

osip_uri_param_t* param_named(const osip_list_t& params, std::string_view name) {
    for (osip_uri_param_t& param : items<osip_uri_param_t>{params})
        if (equals_nocase(ztext{param.gname}, name))
            return &param;
    return nullptr;
}

void add_param(osip_list_t& params, std::string_view name, std::string_view value) {
    osip_uri_param_add(&params, osip_copy(name), value.empty() ? nullptr : osip_copy(value));
}

} // namespace

bool osip_is_alphanum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c == '#' && osip_pound_as_alphanum);
}

sip_address parse_address(ztext text) {
    osip_from_t* blank = nullptr;
    osip_from_init(&blank);
    sip_address address{blank};
    if (!address || osip_from_parse(address.get(), printable(text).c_str()) != OSIP_SUCCESS || !address->url)
        return nullptr;
    return address;
}

sip_uri parse_uri(ztext text) {
    osip_uri_t* blank = nullptr;
    osip_uri_init(&blank);
    sip_uri uri{blank};
    if (!uri || osip_uri_parse(uri.get(), printable(text).c_str()) != OSIP_SUCCESS)
        return nullptr;
    return uri;
}

ztext user_of(const osip_uri_t* uri) { return uri ? uri->username : nullptr; }
ztext host_of(const osip_uri_t* uri) { return uri ? uri->host : nullptr; }
ztext port_of(const osip_uri_t* uri) { return uri ? uri->port : nullptr; }
ztext user_of(const osip_from_t* address) { return user_of(address ? address->url : nullptr); }
ztext host_of(const osip_from_t* address) { return host_of(address ? address->url : nullptr); }
ztext tag_of(const osip_from_t* address) { return address ? find_param(address->gen_params, "tag").value_or("") : ""; }

std::optional<ztext> find_param(const osip_list_t& params, std::string_view name) {
    if (const osip_uri_param_t* param = param_named(params, name))
        return param->gvalue;
    return std::nullopt;
}

void set_tag(osip_from_t& address, std::string_view tag) {
    if (osip_uri_param_t* param = param_named(address.gen_params, "tag"))
        osip_assign(param->gvalue, tag);
    else
        add_param(address.gen_params, "tag", tag);
}

void add_uri_param(osip_uri_t& uri, std::string_view name, std::string_view value) {
    add_param(uri.url_params, name, value);
}

void strip_for_request_uri(osip_uri_t& uri) {
    osip_uri_header_freelist(&uri.url_headers);
    const items<osip_uri_param_t> params{uri.url_params};
    for (int position = 0; osip_uri_param_t* param = params.at(position); ++position)
        if (equals_nocase(ztext{param->gname}, "method")) {
            osip_list_remove(&uri.url_params, position--);
            osip_uri_param_free(param);
        }
}

void add_uri_header(osip_uri_t& uri, std::string_view name, std::string_view value) {
    osip_uri_header_add(&uri.url_headers, osip_copy(name), osip_copy(value));
}

std::string escape_user(std::string_view user) {
    std::string text;
    append_escaped(text, user, bare_user_marks);
    return text;
}

void append_text(std::string& text, const osip_uri_t& uri) {
    text.append(uri.scheme ? uri.scheme : "sip") += ':';
    if (uri.string) // a scheme that the library does not take apart, such as "tel"
        return void(text.append(uri.string));
    if (uri.username)
        append_user(text, uri);
    append_host(text, uri);
    append_params(text, uri.url_params, ';', ';', param_marks);
    append_params(text, uri.url_headers, '?', '&', header_marks);
}

void append_text(std::string& text, const osip_from_t& address) {
    const std::size_t start = text.size();
    text.append(ztext{address.displayname});
    if (address.url)
        append_text(text.append(text.size() == start ? "<" : " <"), *address.url), text += '>';
    for (const osip_generic_param_t& param : items<osip_generic_param_t>{address.gen_params})
        text.append(";").append(ztext{param.gname}).append(param.gvalue ? "=" : "").append(ztext{param.gvalue});
}

std::string to_text(const osip_uri_t& uri) {
    std::string text;
    append_text(text, uri);
    return text;
}

std::string to_text(const osip_from_t& address) {
    std::string text;
    append_text(text, address);
    return text;
}

} // namespace tipring
