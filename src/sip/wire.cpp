#include "sip/wire.h"

#include "runtime/log.h"
#include "sip/message.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <utility>

#define PARSER_SAYS(text) log_stdout("%s %d: %s", __FILE_NAME__, __LINE__, text)

namespace tipring {
namespace {

constexpr std::size_t telephone_event_size = 4;

/// The library walks a list to append to it, and rescans a header for each of its marks.
constexpr std::size_t max_list_items = 1000;
constexpr std::size_t max_rescanned_bytes = 1'000'000;

/// The library allocates several small blocks for each header and parameter.
constexpr std::size_t list_item_size = 100;

constexpr auto is_line_end = [](char c) { return c == '\r' || c == '\n'; };
constexpr auto is_separator = [](char c) { return c == ',' || c == ';' || c == '&'; };
constexpr auto is_quoting = [](char c) { return c == '%' || c == '"'; };

/// Takes a line off the front of `rest`. As for the library, it ends in CRLF, CR or LF.
std::string_view next_line(std::string_view& rest) {
    const auto length_before = [](std::string_view text, char mark) {
        const void* found = std::memchr(text.data(), mark, text.size());
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
    };
    const std::string_view line = rest.substr(0, length_before(rest.substr(0, length_before(rest, '\n')), '\r'));
    rest = text_from(rest, line.size());
    rest = text_from(rest, rest.starts_with("\r\n") ? 2 : 1);
    return line;
}

/// Takes a header off the front of `rest`, with the lines that continue it and its line end.
std::string_view next_header(std::string_view& rest) {
    const std::string_view all = rest;
    while (!next_line(rest).empty() && (rest.starts_with(' ') || rest.starts_with('\t')))
        continue;
    return all.substr(0, all.size() - rest.size());
}

bool is_content_length(std::string_view header) {
    const std::string_view name = chop(text_before(header, ':'));
    return equals_nocase(name, "Content-Length") || equals_nocase(name, "l");
}

/// What the library does more work for: 1 for a separator, 2 for a mark that it rescans for, 0 for any other.
constexpr auto mark_kinds = [] {
    std::array<std::uint8_t, 256> kinds{};
    for (int c = 0; c < 256; ++c)
        kinds[c] = is_separator(static_cast<char>(c)) ? 1 : is_quoting(static_cast<char>(c)) ? 2 : 0;
    return kinds;
}();

/// How much work the library would have with a head, added up header by header.
class parse_load {
public:
    void add(std::string_view header) {
        std::size_t separators = 0, quotings = 0;
        for (const char c : header) {
            const std::uint8_t kind = mark_kinds[static_cast<std::uint8_t>(c)];
            separators += kind & 1;
            quotings += kind >> 1;
        }
        list_items_ += 1 + separators;
        rescanned_ += (separators + quotings) * header.size();
    }

    bool is_too_much() const { return list_items_ > max_list_items || rescanned_ > max_rescanned_bytes; }

private:
    std::size_t list_items_ = 0;
    std::uint64_t rescanned_ = 0;
};

/// The library gets only the head. Given more, it would fail the whole message for a bad body, and leak on some
/// multipart ones.
struct message_text {
    std::string head; // the start line and every header but Content-Length
    std::optional<std::string_view> length;
    std::string_view tail; // what follows the empty line
    parse_load load;       // of the head
};

message_text split(std::string_view text) {
    text = text_from(text, text.find_first_not_of("\r\n"));
    const std::string_view readable = text_before(text, '\0');
    std::string_view rest = readable;
    message_text parts;
    parts.head.reserve(rest.size() + 2);
    const auto take = [&](std::string_view header) {
        parts.head += header;
        parts.load.add(header);
    };
    while (!rest.empty() && !is_line_end(rest.front()))
        if (const std::string_view header = next_header(rest); !is_content_length(header))
            take(header);
        else if (!parts.length)
            parts.length = chop(text_after(header, ':'));
    if (!rest.empty())
        take("\r\n");
    next_line(rest);
    parts.tail = text.substr(readable.size() - rest.size());
    return parts;
}

sip_message library_parse(std::string_view text) {
    osip_prepare();
    osip_message_t* blank = nullptr;
    osip_message_init(&blank);
    sip_message message{blank};
    if (text.empty() || !message || ::osip_message_parse(message.get(), text.data(), text.size()) != OSIP_SUCCESS)
        return nullptr;
    return message;
}

void explain_failure(std::string_view head) {
    if (library_parse(std::string{next_line(head)} + "\r\n\r\n"))
        PARSER_SAYS("error in msg_header_parse().\n");
    else
        PARSER_SAYS("Could not parse start line of message.\n");
}

sip_message parse_head(const message_text& parts) {
    const std::string_view head = parts.head;
    if (parts.load.is_too_much()) {
        LOG("message is too complex to parse, dropped");
        return nullptr;
    }
    sip_message message = library_parse(head);
    if (!message) {
        explain_failure(head);
        return nullptr;
    }
    for (osip_header_t& header : items<osip_header_t>{message->headers}) // the library gives them in lower case
        header.hname[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(header.hname[0])));
    return message;
}

/// Empty when there is no body; none when it is cut short or its end cannot be told.
std::optional<std::string_view> find_body(const osip_message_t& message, const message_text& text) {
    if (!message.content_type || text.tail.empty())
        return "";
    if (text.length) {
        const int length = to_int(*text.length);
        if (length < 0 || static_cast<std::size_t>(length) > text.tail.size())
            return std::nullopt;
        return text.tail.substr(0, length);
    }
    const std::string_view body = text_before(text.tail, '\0');
    if (body.empty() || has_content_type(message, "application/sdp") || is_multipart(message))
        return body;
    return std::nullopt;
}

bool parse_body(osip_message_t& message, const message_text& text) {
    const std::optional<std::string_view> body = find_body(message, text);
    if (body == "")
        return true;
    if (body && osip_message_set_body2(message, *body) && body_of(message)) {
        set_content_length(message, body->size());
        return true;
    }
    remove_bodies(message);
    PARSER_SAYS("error in msg_osip_body_parse().\n");
    return false;
}

/// The events for received messages are numbered in the same order as those for messages to send.
sip_event incoming_event(sip_message message) {
    sip_event event = outgoing_event(std::move(message));
    if (event)
        event->type = static_cast<type_t>(event->type - SND_REQINVITE + RCV_REQINVITE);
    return event;
}

void append_start_line(std::string& text, const osip_message_t& message) {
    const ztext version = message.sip_version ? message.sip_version : "SIP/2.0";
    const std::size_t start = text.size();
    if (is_response(message)) {
        char status[12];
        const std::string_view digits{status, std::to_chars(status, std::end(status), message.status_code).ptr};
        text.append(version).append(" ").append(digits).append(" ").append(ztext{message.reason_phrase});
    } else {
        text.append(method_of(message)).append(" ");
        append_text(text, *message.req_uri);
        text.append(" ").append(version);
    }
    make_printable(text, start);
    text.append("\r\n");
}

std::string bodies_of(const osip_message_t& message) {
    std::string bytes;
    for (const osip_body_t& body : items<osip_body_t>{message.bodies})
        bytes.append(body.body, body.length);
    return bytes;
}

std::string serialise(const osip_message_t& message, bool omit_route, std::string_view body) {
    if (!message.to || !message.from || !(is_response(message) || (message.sip_method && message.req_uri)))
        return "";
    std::string text;
    text.reserve(1024 + body.size());
    append_start_line(text, message);
    append_headers(text, message, omit_route);
    text.append("Content-Length: ").append(body.empty() ? "0" : format("%5zu", body.size()));
    text.append("\r\n\r\n").append(body);
    return text;
}

} // namespace

void set_osip_pound_as_alphanum(bool flag) { osip_pound_as_alphanum |= flag; }

void osip_prepare() {
    static bool prepared = false;
    if (std::exchange(prepared, true))
        return;
    osip_trace_initialize_func(TRACE_LEVEL0, [](const char*, int, osip_trace_level_t, const char*, va_list) {});
    parser_init();
}

sip_message osip_message_parse(std::string_view text) {
    const message_text parts = split(text);
    sip_message message = parse_head(parts);
    if (message)
        parse_body(*message, parts);
    return message;
}

sip_message osip_message_parse2(std::string_view text) {
    const message_text parts = split(text);
    sip_message message = parse_head(parts);
    return message && parse_body(*message, parts) ? std::move(message) : nullptr;
}

sip_event osip_parse(std::string_view datagram) {
    sip_message message = osip_message_parse(datagram);
    if (!message)
        PARSER_SAYS("could not parse message\n");
    else if (!is_response(*message) && !(message->sip_method && message->req_uri))
        PARSER_SAYS("sip_method is NULL or sip->req_uri is NULL");
    else if (!is_complete(*message))
        LOG("message is incomplete, dropped");
    else
        return incoming_event(std::move(message));
    return nullptr;
}

std::size_t parsed_size(std::string_view text) {
    std::size_t items = 0;
    for (const char c : text.substr(0, text.find("\r\n\r\n")))
        items += c == '\n' || is_separator(c);
    return text.size() + list_item_size * items;
}

int sipfrag_status(std::string_view body) {
    body = chop(body);
    std::string_view line = next_line(body);
    if (!starts_with_nocase(next_field(line, ' '), "SIP/"))
        return 0;
    const int status = to_int(line);
    return status >= 100 && status <= 699 ? status : 0;
}

std::string osip_message_to_str_route(const osip_message_t& message, bool omit_route) {
    return serialise(message, omit_route, bodies_of(message));
}

std::string osip_message_to_str(const osip_message_t& message) { return osip_message_to_str_route(message, false); }

std::string osip_message_to_str2_route(const osip_message_t& message, bool omit_route) {
    const std::string_view payload = body_of(message).value_or("").substr(0, telephone_event_size);
    return payload.size() == telephone_event_size && message.content_length ? serialise(message, omit_route, payload)
                                                                            : "";
}

std::string osip_message_to_str2(const osip_message_t& message) { return osip_message_to_str2_route(message, false); }

} // namespace tipring
