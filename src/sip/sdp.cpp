#include "sip/sdp.h"

#include "runtime/log.h"

#include <algorithm>
#include <utility>

namespace tipring {
namespace {

/// Lines and formats together. The library walks a list to append to it.
constexpr std::size_t max_list_items = 500;

/// A copy that cannot end its line early.
char* line_copy(std::string_view text) { return osip_copy(printable(text)); }

/// Every line with CRLF, without which the library may read past the end, and with blanks for its control characters,
/// which would split a field once it is copied. None when there is too much to parse.
std::optional<std::string> normalised(std::string_view text) {
    std::string lines{text_before(text, '\0')}, result;
    std::ranges::replace(lines, '\r', '\n');
    std::size_t list_items = 0;
    for (std::string_view rest = lines; !rest.empty();) {
        const std::string line = printable(next_field(rest, '\n'));
        if (chop(line).empty())
            continue;
        list_items += 1 + (line.starts_with("m=") ? std::ranges::count(line, ' ') : 0);
        result.append(line).append("\r\n");
    }
    return list_items <= max_list_items ? std::optional{std::move(result)} : std::nullopt;
}

sip_sdp blank_sdp() {
    sdp_message_t* sdp = nullptr;
    sdp_message_init(&sdp);
    return sip_sdp{sdp};
}

ztext address_of(const sdp_connection_t* connection) { return connection ? connection->c_addr : nullptr; }

} // namespace

sip_sdp parse_sdp(std::string_view text) {
    const std::optional<std::string> lines = normalised(text);
    if (!lines) {
        LOG("SDP is too complex to parse");
        return nullptr;
    }
    sip_sdp sdp = blank_sdp();
    if (!sdp || !lines->starts_with("v=") || sdp_message_parse(sdp.get(), lines->c_str()) != OSIP_SUCCESS)
        return nullptr;
    return sdp;
}

std::string to_text(const sdp_message_t& sdp) {
    char* text = nullptr;
    return sdp_message_to_str(const_cast<sdp_message_t*>(&sdp), &text) == OSIP_SUCCESS ? osip_take(text) : "";
}

sip_sdp clone(const sdp_message_t& sdp) {
    // The copy is made through the text, which a blank in the user or an empty name would not survive.
    char dash[] = "-";
    sdp_message_t view = sdp;
    view.o_username = view.s_name = dash;
    sip_sdp copy = parse_sdp(to_text(view));
    if (copy) {
        osip_assign(copy->o_username, ztext{sdp.o_username});
        osip_assign(copy->s_name, ztext{sdp.s_name});
    }
    return copy;
}

items<sdp_media_t> medias_of(const sdp_message_t& sdp) { return {sdp.m_medias}; }
items<sdp_attribute_t> attributes_of(const sdp_media_t& media) { return {media.a_attributes}; }

std::vector<ztext> payloads_of(const sdp_media_t& media) {
    std::vector<ztext> payloads;
    for (const char& payload : items<char>{media.m_payloads})
        payloads.emplace_back(&payload);
    return payloads;
}

int media_port(const sdp_media_t& media) {
    const int port = to_int(ztext{media.m_port});
    return port >= 0 && port <= 65535 ? port : 0;
}

bool is_media(const sdp_media_t& media, std::string_view name) { return equals_nocase(ztext{media.m_media}, name); }

bool is_attribute(const sdp_attribute_t& attribute, std::string_view name) {
    return equals_nocase(ztext{attribute.a_att_field}, name);
}

sdp_media_t* find_media(const sdp_message_t& sdp, std::string_view name) {
    for (sdp_media_t& media : medias_of(sdp))
        if (is_media(media, name))
            return &media;
    return nullptr;
}

std::optional<ztext> find_attribute(const sdp_media_t& media, std::string_view name) {
    for (const sdp_attribute_t& attribute : attributes_of(media))
        if (is_attribute(attribute, name))
            return attribute.a_att_value;
    return std::nullopt;
}

ztext session_address(const sdp_message_t& sdp) { return address_of(sdp.c_connection); }

ztext media_address(const sdp_message_t& sdp, const sdp_media_t& media) {
    const sdp_connection_t* own = items<sdp_connection_t>{media.c_connections}.first();
    const sdp_connection_t* connection = own ? own : sdp.c_connection;
    // An IPv6 address cut at its first ':' would read as a number, and that as an IPv4 address. Peers that write
    // one under the type IP4 exist too; no IPv4 address, with or without a port, holds two colons.
    const ztext address = address_of(connection);
    const bool is_ipv4 = connection && equals_nocase(ztext{connection->c_addrtype}, "IP4");
    return is_ipv4 && std::ranges::count(address, ':') < 2 ? address : ztext{};
}

std::optional<ztext> first_key_method(const sdp_message_t& sdp) {
    const sdp_media_t* media = medias_of(sdp).first();
    if (!media || !media->k_key)
        return std::nullopt;
    return media->k_key->k_keytype;
}

sip_sdp new_sdp() {
    sip_sdp sdp = blank_sdp();
    if (sdp) {
        sdp->v_version = osip_copy("0");
        sdp_message_t_time_descr_add(sdp.get(), osip_copy("0"), osip_copy("0"));
    }
    return sdp;
}

void set_session(sdp_message_t& sdp, std::string_view user, std::string_view id, std::string_view name,
                 std::string_view address) {
    osip_assign(sdp.o_username, printable(user));
    osip_assign(sdp.o_sess_id, printable(id));
    osip_assign(sdp.o_sess_version, sdp.o_sess_id);
    osip_assign(sdp.o_nettype, "IN");
    osip_assign(sdp.o_addrtype, "IP4");
    osip_assign(sdp.o_addr, printable(address));
    osip_assign(sdp.s_name, printable(name));
    set_session_address(sdp, sdp.o_addr);
}

void set_session_address(sdp_message_t& sdp, std::string_view address) {
    char* const copy = line_copy(address);
    sdp_connection_free(std::exchange(sdp.c_connection, nullptr));
    sdp_message_c_connection_add(&sdp, -1, osip_copy("IN"), osip_copy("IP4"), copy, nullptr, nullptr);
}

sdp_media_t& add_media_line(sdp_message_t& sdp, std::string_view name, int port, std::string_view protocol) {
    sdp_message_m_media_add(&sdp, line_copy(name), osip_copy(std::to_string(port)), nullptr, line_copy(protocol));
    return *medias_of(sdp).at(osip_list_size(&sdp.m_medias) - 1);
}

void remove_media_line(sdp_message_t& sdp, int position) {
    sdp_media_free(medias_of(sdp).at(position));
    osip_list_remove(&sdp.m_medias, position);
}

void add_payload(sdp_media_t& media, std::string_view payload) {
    osip_list_add(&media.m_payloads, line_copy(payload), -1);
}

void add_attribute(sdp_media_t& media, std::string_view name, std::string_view value) {
    sdp_attribute_t* attribute = nullptr;
    if (sdp_attribute_init(&attribute) != OSIP_SUCCESS)
        return;
    *attribute = {line_copy(name), value.empty() ? nullptr : line_copy(value)};
    osip_list_add(&media.a_attributes, attribute, -1);
}

void remove_attributes(sdp_media_t& media, std::string_view name) {
    for (int position = osip_list_size(&media.a_attributes); position-- > 0;)
        if (sdp_attribute_t* attribute = attributes_of(media).at(position); is_attribute(*attribute, name)) {
            osip_list_remove(&media.a_attributes, position);
            sdp_attribute_free(attribute);
        }
}

void set_first_key_method(sdp_message_t& sdp, std::string_view method) {
    if (sdp_media_t* media = medias_of(sdp).first()) {
        char* const copy = line_copy(method);
        sdp_key_free(std::exchange(media->k_key, nullptr));
        sdp_message_k_key_set(&sdp, 0, copy, nullptr);
    }
}

} // namespace tipring
