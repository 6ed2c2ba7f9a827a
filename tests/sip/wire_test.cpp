#include "rig/log_capture.h"
#include "samples.h"

#include <gmock/gmock.h>

namespace tipring::test {
namespace {

using namespace std::string_literals;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

const std::string digit_zero = "\x00\x0A\x00\xA0"s;

TEST(Serialiser, WritesHeadersInTheirFixedOrder) {
    const sip_message message = new_request("INVITE");
    set_request_uri(*message, parse_uri("sip:bob@two.test:5060"));
    add_uri_param(*message->req_uri, "transport", "udp");
    const std::pair<const char*, const char*> headers[] = {
        {"Content-Length", "0"},
        {"Accept", "application/sdp"},
        {"Content-Type", "text/plain"},
        {"Allow", "INVITE, ACK, BYE"},
        {"Max-Forwards", "30"},
        {"To", "sip:bob@two.test"},
        {"From", "\"Ann\" <sip:ann@one.test;user=phone>;tag=1"},
        {"Refer-to", "<sip:c@d>"},
        {"Contact", "<sip:a@b; transport=udp>"},
        {"Contact", "*"},
        {"CSeq", "2 INVITE"},
        {"Call-ID", "7@one.test"},
        {"MAC", ""},
        {"Route", "<sip:proxy;lr>"},
        {"Via", "SIP/2.0/UDP 127.0.0.1:5070;rport;branch=z9hG4bK1"},
    };
    for (const auto& [name, value] : headers)
        add_header(*message, name, value);
    set_body(*message, "application/sdp", "v=0\r\n");
    EXPECT_TRUE(is_complete(*message));
    EXPECT_EQ(osip_message_to_str(*message), "INVITE sip:bob@two.test:5060;transport=udp SIP/2.0\r\n"
                                             "Via: SIP/2.0/UDP 127.0.0.1:5070;rport;branch=z9hG4bK1\r\n"
                                             "Route: <sip:proxy;lr>\r\n"
                                             "From: \"Ann\" <sip:ann@one.test;user=phone>;tag=1\r\n"
                                             "To: <sip:bob@two.test>\r\n"
                                             "Call-ID: 7@one.test\r\n"
                                             "CSeq: 2 INVITE\r\n"
                                             "Contact: <sip:a@b;transport=udp>\r\n"
                                             "Contact: *\r\n"
                                             "Max-Forwards: 30\r\n"
                                             "Refer-to: <sip:c@d>\r\n"
                                             "MAC: \r\n"
                                             "Allow: INVITE, ACK, BYE\r\n"
                                             "Content-Type: application/sdp\r\n"
                                             "Accept: application/sdp\r\n"
                                             "Content-Length:     5\r\n\r\nv=0\r\n");
}

TEST(Serialiser, ShowsTheMessageAsItIsNow) {
    const sip_message message = request("BYE", "Route: <sip:a;lr>, <sip:b;lr>\r\nRecord-Route: <sip:c;lr>\r\n");
    const std::string routes = "Route: <sip:a;lr>\r\nRoute: <sip:b;lr>\r\n";
    const std::string plain = osip_message_to_str(*message);
    EXPECT_THAT(plain, HasSubstr("Record-Route: <sip:c;lr>\r\n" + routes));
    EXPECT_EQ(osip_message_to_str_route(*message, true), replaced(plain, routes, ""));
    osip_assign(message->cseq->number, "3");
    EXPECT_EQ(osip_message_to_str(*message), replaced(plain, "CSeq: 2", "CSeq: 3"));
    set_to(*message, nullptr);
    EXPECT_EQ(osip_message_to_str(*message), "");
}

/// The library's own writer for a field, as "Name: value\r\n".
template <class T>
std::string library_line(const char* name, int (*to_str)(const T*, char**), const T* value) {
    char* text = nullptr;
    EXPECT_EQ(to_str(value, &text), OSIP_SUCCESS) << name;
    return std::string{name} + ": " + osip_take(text) + "\r\n";
}

TEST(Serialiser, WritesViaCallIdAndCSeqAsTheLibraryDoes) {
    const char* const vias[] = {
        "SIP/2.0/UDP 127.0.0.1:5070;rport;branch=z9hG4bK1", "SIP/2.0/UDP one.test",
        "SIP/2.0/TCP [::1]:5060;received=::1;rport=5060",   "SIP/2.0/udp [2001:db8::9];branch=z9hG4bK2 (a comment)",
        "SIP/2.0/TLS one.test:1;maddr=one.test;ttl=16;x",
    };
    for (const char* via : vias) {
        const sip_message message = new_request("OPTIONS");
        add_header(*message, "Via", via);
        osip_via_t* parsed = items<osip_via_t>{message->vias}.first();
        ASSERT_TRUE(parsed) << via;
        std::string written;
        append_headers(written, *message, false);
        EXPECT_EQ(written, library_line("Via", osip_via_to_str, parsed));
    }
    for (const auto& [call_id, cseq] : {std::pair{"7@one.test", "2 INVITE"}, {"a.b-c", "4294967295 FOO"}}) {
        const sip_message message = new_request("OPTIONS");
        add_header(*message, "Call-ID", call_id);
        add_header(*message, "CSeq", cseq);
        std::string written;
        append_headers(written, *message, false);
        EXPECT_EQ(written, library_line("Call-ID", osip_call_id_to_str, message->call_id) +
                               library_line("CSeq", osip_cseq_to_str, message->cseq));
    }
}

TEST(Serialiser, KeepsThePoundSignOnceAskedTo) {
    const sip_message message = request("INVITE");
    set_request_uri(*message, parse_uri("sip:123#@two.test"));
    set_to(*message, parse_address("\"%23\" <sip:123#%2523@two.test>"));
    EXPECT_THAT(osip_message_to_str(*message), HasSubstr("INVITE sip:123%23@two.test "));
    set_osip_pound_as_alphanum(true);
    set_osip_pound_as_alphanum(false);
    EXPECT_THAT(osip_message_to_str(*message), HasSubstr("INVITE sip:123#@two.test "));
    EXPECT_THAT(osip_message_to_str(*message), HasSubstr("To: \"%23\" <sip:123#%2523@two.test>\r\n"));
}

TEST(Serialiser, WritesAllFourBytesOfATelephoneEvent) {
    const sip_message info = request("INFO", "Route: <sip:a;lr>\r\n");
    EXPECT_EQ(osip_message_to_str2(*info), "");
    set_body(*info, "audio/telephone-event", digit_zero);
    EXPECT_THAT(osip_message_to_str2(*info), EndsWith("Content-Length:     4\r\n\r\n" + digit_zero));
    EXPECT_EQ(osip_message_to_str2(*info), osip_message_to_str(*info));
    EXPECT_THAT(osip_message_to_str2_route(*info, true), Not(HasSubstr("Route")));
}

TEST(Parser, KeepsTheMessageWhateverItsBody) {
    const std::string zeros(7, '\0');
    const std::string multipart = "c: multipart/mixed;boundary=\"b\"\r\n";
    const struct {
        std::string headers, tail;
        std::optional<std::string> body;
        bool bad = false;
    } cases[] = {
        {"c: audio/telephone-event\r\nl: 4\r\n", digit_zero, digit_zero},
        {"c: audio/telephone-event\r\nl: 4\r\n", digit_zero + zeros, digit_zero},
        {"c: text/plain\r\nContent-Length : 1\r\n", "ab", "a"},
        {"c: text/plain\r\nl: 9\r\n", "a\r\n b\n\n\tc", "a\r\n b\n\n\tc"},
        {"c: application/sdp\r\n", "v=0\r\n" + zeros, "v=0\r\n"},
        {"c: application/sdp\r\nl: 0\r\n", "v=0\r\n", std::nullopt},
        {"c: text/plain\r\n", zeros, std::nullopt},
        {"l: 3\r\n", "abc", std::nullopt},
        {"c: text/plain\r\n", "abc", std::nullopt, true},
        {"c: text/plain\r\nl: 9\r\n", "short", std::nullopt, true},
        {"c: text/plain\r\nl: -1\r\n", "abc", std::nullopt, true},
        {"c: text/plain\r\nl: 4294967299\r\n", "abc", std::nullopt, true},
        {multipart, "--b\r\nContent-Type: a/b\r\nContent-Type: c/d\r\n\r\none\r\n--b\r\n\r\ntwo\r\n--b--", "one"},
        {multipart, "--b\r\n\r\nunfinished", std::nullopt, true},
    };
    for (const auto& sample : cases) {
        const std::string text = request_text("INFO", sample.headers) + sample.tail;
        SCOPED_TRACE(text);
        log_capture log;
        const sip_event event = osip_parse(text);
        ASSERT_TRUE(event);
        EXPECT_EQ(body_of(*event->sip), sample.body);
        EXPECT_EQ(event->sip->content_type != nullptr, sample.headers.starts_with("c:"));
        EXPECT_EQ(log.contains("error in msg_osip_body_parse().\n"), sample.bad);
        EXPECT_EQ(!osip_message_parse2(text), sample.bad);
    }
}

TEST(Parser, GivesEachMessageItsEvent) {
    const auto response = [](int status) { return osip_message_to_str(*response_to(*request("BYE"), status)); };
    const std::pair<std::string, type_t> cases[] = {
        {request_text("INVITE"), RCV_REQINVITE},
        {request_text("ACK"), RCV_REQACK},
        {"\r\n" + request_text("BYE"), RCV_REQUEST},
        {response(180), RCV_STATUS_1XX},
        {response(202), RCV_STATUS_2XX},
        {response(603), RCV_STATUS_3456XX},
    };
    for (const auto& [text, type] : cases)
        EXPECT_EQ(osip_parse(text)->type, type) << text;
}

TEST(Parser, DropsWhatIsBrokenOrIncompleteAndSaysWhy) {
    const std::string good = request_text("BYE");
    const std::pair<std::string, const char*> cases[] = {
        {"", "could not parse message\n"},
        {"\r\n\r\n", "could not parse message\n"},
        {replaced(good, " sip:bob@127.0.0.2 SIP/2.0", ""), "Could not parse start line of message.\n"},
        {replaced(good, "Call-ID:", "Call-ID"), "error in msg_header_parse().\n"},
        {replaced(good, "\r\n\r\n", "\r\nSubject: cut sh"), "error in msg_header_parse().\n"},
        {replaced(good, "Via:", "X:"), "incomplete"},
        {replaced(good, "From:", "X:"), "incomplete"},
        {replaced(good, "Call-ID:", "X:"), "incomplete"},
        {replaced(good, "CSeq:", "X:"), "incomplete"},
        {replaced(good, " <sip:bob@two.test>", ""), "incomplete"},
        {replaced(good, "tag=ann", "tag"), "incomplete"},
        {replaced(good, "BYE sip:bob@127.0.0.2 SIP/2.0", "SIP/2.0 700 Odd"), "incomplete"},
    };
    for (const auto& [text, reason] : cases) {
        log_capture log;
        EXPECT_FALSE(osip_parse(text)) << text;
        EXPECT_THAT(log.text(), HasSubstr(reason)) << text;
    }
}

TEST(Parser, DropsWhatWouldBeSlow) {
    for (const std::string& headers : {
             "Allow: " + repeated("A,", 30'000) + "A\r\n",
             "Contact: <sip:h>" + repeated(";a", 30'000) + "\r\n",
             "Contact: <sip:h?a=b" + repeated("&a=b", 15'000) + ">\r\n",
             "Contact: <sip:" + repeated("%41", 20'000) + "@h>\r\n",
             "Contact: <sip:h>" + repeated(";a", 900) + "\r\n " + repeated("a", 60'000) + "\r\n",
             repeated("a:b\r", 15'000) + "\n",
         }) {
        log_capture log;
        EXPECT_FALSE(osip_parse(request_text("OPTIONS", headers))) << headers.substr(0, 40);
        EXPECT_TRUE(log.contains("too complex"));
    }
}

TEST(Parser, TakesLargeMessagesThatAreHonest) {
    const std::string hops =
        repeated("Via: SIP/2.0/UDP proxy.one.test:5060;branch=z9hG4bK0123456789;received=127.0.0.9;rport=5060\r\n"
                 "Record-Route: <sip:proxy.one.test;lr;ftag=0123456789;did=abc.def>\r\n",
                 69);
    const std::string body = repeated("a,b;c\r\n", 4000);
    const std::string headers = hops + "Identity: " + repeated("x", 20'000) + "\r\nc: text/plain\r\nl: 28000\r\n";
    const sip_event event = osip_parse(request_text("MESSAGE", headers) + body);
    ASSERT_TRUE(event);
    EXPECT_EQ(osip_list_size(&event->sip->vias), 70);
    EXPECT_EQ(body_of(*event->sip), body);
}

TEST(Parser, ReadsTheStatusOfASipfrag) {
    const std::pair<const char*, int> cases[] = {
        {"SIP/2.0 200 OK\r\n", 200},
        {"SIP/2.0 486 Busy Here", 486},
        {"SIP/2.0 180 Ringing\nTo: <sip:a@b>\n", 180},
        {"SIP/2.0\r\n200 OK", 0},
        {"INVITE sip:200@b SIP/2.0\r\n", 0},
        {"SIP/2.0 2000 OK", 0},
        {"", 0},
    };
    for (const auto& [body, status] : cases)
        EXPECT_EQ(sipfrag_status(body), status) << body;
}

} // namespace
} // namespace tipring::test
