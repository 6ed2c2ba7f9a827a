// Message texts for the tests of this folder.
#pragma once

#include "sip/message.h"
#include "sip/wire.h"

namespace tipring::test {

// A count of zero or less gives an empty text.
inline std::string repeated(std::string_view piece, int times) {
    std::string text;
    while (times-- > 0)
        text += piece;
    return text;
}

// Replaces the first occurrence only. The piece must occur in the text, or std::string::replace
// throws out_of_range.
inline std::string replaced(std::string text, std::string_view piece, std::string_view by) {
    return text.replace(text.find(piece), piece.size(), by);
}

/// A request from Ann to Bob, with `headers` after the mandatory ones.
inline std::string request_text(const std::string& method, const std::string& headers = "", int branch = 1) {
    // Each line in `headers` must bring its own line end, because the blank line that closes the
    // header part follows directly. Call-ID, From tag and CSeq number are the same for each
    // request, so tests tell transactions apart by branch and method.
    return method + " sip:bob@127.0.0.2 SIP/2.0\r\n" + "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK" +
           std::to_string(branch) +
           "\r\n"
           "From: <sip:ann@one.test>;tag=ann\r\n"
           "To: <sip:bob@two.test>\r\n"
           "Call-ID: 7@one.test\r\n"
           "CSeq: 2 " +
           method + "\r\n" + headers + "\r\n";
}

inline sip_message request(const std::string& method, const std::string& headers = "", int branch = 1) {
    return osip_message_parse(request_text(method, headers, branch));
}

// Takes over what ties a response to its request: Vias, parties and CSeq. An empty tag leaves the
// To header as the request had it.
inline sip_message response_to(const osip_message_t& request, int status, std::string_view tag = "bob") {
    sip_message response = new_response(status, "Reason");
    vias_copy(request, *response);
    record_routes_copy(request, *response);
    copy_parties(request, *response);
    add_header(*response, "CSeq", format("%s %s", cseq_of(request).c_str(), method_of(request).c_str()));
    if (!tag.empty())
        set_tag(*response->to, tag);
    return response;
}

} // namespace tipring::test
