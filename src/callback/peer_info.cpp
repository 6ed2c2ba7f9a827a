#include "callback/peer_info.h"

#include "model/ui.h"
#include "runtime/log.h"
#include "sip/message.h"

namespace tipring {
namespace {

constexpr std::size_t identity_limit = 127;

enum class blanks { kept, leading_skipped };

/// What stands between `opening` and the next `closing`; empty when either is missing. Blanks at its end are kept.
std::string between(std::string_view text, std::string_view opening, char closing, blanks leading = blanks::kept) {
    const std::size_t start = text.find(opening);
    if (start == std::string_view::npos)
        return {};
    std::string_view rest = text.substr(start + opening.size());
    if (leading == blanks::leading_skipped)
        rest = text_from(rest, rest.find_first_not_of(" \t"));
    const std::size_t end = rest.find(closing);
    return end == std::string_view::npos ? std::string{} : std::string{rest.substr(0, end)};
}

} // namespace

received_sdp get_sdp(const osip_message_t& message, ztext unreadable, bool shown) {
    const auto body = body_of(message);
    if (!body || !has_content_type(message, "application/sdp")) {
        LOG("%s", body ? "no sdp in message!" : "no body in message!");
        return {};
    }
    sip_sdp sdp = parse_sdp(*body);
    if (!sdp) {
        LOG("%s", unreadable.c_str());
        return {.unreadable = true};
    }
    if (shown)
        LOG("%.*s", static_cast<int>(body->size()), body->data());
    return {std::move(sdp)};
}

void get_remote_party_id(const osip_message_t& message, call& call) {
    const std::string_view value = find_header(message, "Remote-Party-ID").value_or("").substr(0, identity_limit);
    call.rpid_name = between(value, "\"", '"', blanks::leading_skipped);
}

void get_p_asserted_identity(const osip_message_t& message, call& call) {
    const auto header = find_header(message, "P-Asserted-Identity");
    if (!header)
        return;
    const std::string_view value = header->substr(0, identity_limit);
    call.asserted_user = between(value, "<sip:", '@', blanks::leading_skipped);
    call.asserted_name = between(value, "\"", '"');
    LOG("P-Asserted-Identify=%s", call.asserted_user.c_str());
}

void get_remote_party_outband_dtmf_type(const osip_message_t& message, call& call) {
    const auto second = accept_of(message, 1);
    if (!second)
        return;
    if (equals_nocase(*second, "application/dtmf-relay"))
        call.peer_dtmf_type = DTMF_INFO_RELAY;
    line_ui_cmd(line_of(call), "T_OB_DTMF 1");
}

int get_ring_pattern(const osip_message_t& invite) {
    const auto alert = alert_info_of(invite);
    if (!alert)
        return 1;
    const std::string_view number = text_before(contains(*alert, "<") ? text_after(*alert, '<') : *alert, '>');
    LOG("alert info: %.*s", static_cast<int>(number.size()), number.data());
    const int pattern = to_int(number);
    return pattern != 0 ? pattern : 1;
}

} // namespace tipring
