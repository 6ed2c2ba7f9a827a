/*
 * Pins how addresses, URIs, headers and whole messages are read, changed and written back. The
 * tests parse short texts, change the result through setters or directly in the osip structures,
 * and compare single fields or the printed message. Several checks keep a field that is absent
 * (nullopt or null) apart from one that is present but empty.
 */
#include "samples.h"

#include <gmock/gmock.h>

namespace tipring::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// Parameter names match in any letter case, a number without "@" is the host and not the user, and
// escapes are decoded: "1%232" is "1", "%23" and "2", so the user reads "1#2". A tel address still
// parses, but yields no user or host.
TEST(Address, ReadsWhatIsThereAndNothingElse) {
    const struct {
        const char *text, *user, *host, *tag;
    } cases[] = {
        {"\"Ann\" <sip:201@one.test:5070;user=phone>;TAG=9", "201", "one.test", "9"},
        {"sip:5551", "", "5551", ""},
        {"<tel:+1>;tag", "", "", ""},
        {"sip:1%232@one.test", "1#2", "one.test", ""},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.text);
        const sip_address address = parse_address(expected.text);
        ASSERT_TRUE(address);
        EXPECT_EQ(user_of(address.get()), expected.user);
        EXPECT_EQ(host_of(address.get()), expected.host);
        EXPECT_EQ(tag_of(address.get()), expected.tag);
    }
    // A bare number has no scheme, so it is refused rather than taken for a host. The last text
    // opens a quoted name and does not close it.
    for (const char* text : {"5551", "555123456789", "", "*", "<>", "sip:", "\"Ann <sip:a@b>"})
        EXPECT_FALSE(parse_address(text)) << text;
}

TEST(Uri, IsEscapedAsTheLibraryDoes) {
    std::string every_byte;
    // Starts at 1 because a zero byte would end the C strings that the library works on.
    for (int byte = 1; byte < 256; ++byte)
        every_byte += static_cast<char>(byte);
    const sip_uri uri = parse_uri("sips:a:b@[::1]:5061;lr");
    osip_assign(uri->username, every_byte);
    osip_assign(uri->password, every_byte);
    add_uri_param(*uri, every_byte, every_byte);
    add_uri_header(*uri, every_byte, every_byte);
    // A second header is needed to compare the separator between headers too, as the first one
    // follows a "?".
    add_uri_header(*uri, "second", "2");
    char* text = nullptr;
    ASSERT_EQ(osip_uri_to_str(uri.get(), &text), OSIP_SUCCESS);
    EXPECT_EQ(to_text(*uri), osip_take(text));
}

TEST(Uri, AnEscapedUserIsReadBackUnchanged) {
    // Each text holds characters that would cut the user short or change it if left as they are.
    // "%41" must come back as those three characters and not as "A", so the percent sign has to be
    // escaped itself.
    for (const char* user : {"*21#", "a;b?c,d", "%41", "a@b:c", "<\"x\"> \r\n"}) {
        const sip_address address = parse_address("sip:" + escape_user(user) + "@one.test;tag=1");
        EXPECT_EQ(user_of(address.get()), user);
        EXPECT_EQ(host_of(address.get()), "one.test");
    }
}

TEST(Uri, AHeaderIsEscapedExactlyOnce) {
    const sip_address target = parse_address("sip:bob@two.test");
    add_uri_header(*target->url, "Replaces", "7@one.test;to-tag=a;from-tag=b");
    const std::string text = to_text(*target);
    // "@" becomes %40, ";" becomes %3B and "=" becomes %3D. A second round of escaping would show
    // as %2540.
    EXPECT_EQ(text, "<sip:bob@two.test?Replaces=7%40one.test%3Bto-tag%3Da%3Bfrom-tag%3Db>");
    EXPECT_EQ(find_param(parse_address(text)->url->url_headers, "replaces"), "7@one.test;to-tag=a;from-tag=b");
}

TEST(Message, FindsHeadersByLongOrCompactName) {
    // Here "r" stands for Refer-To and "b" for Referred-By, while the Event header is written in
    // full and looked up by its compact name "o", so the mapping has to work in both directions.
    const sip_message message = request("REFER", "r: <sip:c@d>\r\nEVENT: refer\r\nb: sip:a@b\r\nSubject:\r\n");
    EXPECT_EQ(find_header(*message, "Refer-To"), "<sip:c@d>");
    EXPECT_EQ(find_header(*message, "o"), "refer");
    EXPECT_EQ(find_header(*message, "referred-by"), "sip:a@b");
    // Present without a value gives an empty text; the next line shows that a missing header gives
    // nullopt.
    EXPECT_EQ(find_header(*message, "Subject"), "");
    EXPECT_EQ(find_header(*message, "Supported"), std::nullopt);
}

TEST(Message, ReadsOptionalFields) {
    const sip_message full = request("INVITE", "Accept: application/sdp, application/dtmf-relay;q=1\r\n"
                                               "Alert-Info: <3>\r\nm: <sip:ann@127.0.0.1>\r\nc: Text/Plain;a=b\r\n");
    // The index counts the values in a comma-separated list from 0, and parameters such as ";q=1"
    // are cut off.
    EXPECT_EQ(accept_of(*full, 1), "application/dtmf-relay");
    EXPECT_EQ(alert_info_of(*full), "<3>");
    EXPECT_EQ(user_of(contact_of(*full)), "ann");
    EXPECT_TRUE(has_content_type(*full, "text/plain"));
    EXPECT_FALSE(has_content_type(*full, "text/plai"));
    EXPECT_EQ(call_id_of(*full), "7@one.test");

    const sip_message bare = request("INVITE", "Contact: *\r\nAccept:\r\n");
    // An empty Accept may be reported as absent or as an empty text; the test allows both.
    EXPECT_EQ(accept_of(*bare, 0).value_or(""), "");
    EXPECT_EQ(accept_of(*bare, 1), std::nullopt);
    EXPECT_EQ(alert_info_of(*bare), std::nullopt);
    EXPECT_EQ(contact_of(*bare), nullptr);
    EXPECT_FALSE(has_content_type(*bare, "text/plain"));
}

TEST(Message, AResponseKeepsTheOrderOfViasAndRoutes) {
    // Two values share a line here and come out on lines of their own, in the same order and below
    // the Via that request_text puts first.
    const sip_message invite = request("INVITE", "Via: SIP/2.0/UDP b;rport, SIP/2.0/UDP c\r\n"
                                                 "Record-Route: <sip:a;lr>, <sip:b;lr>\r\n");
    const sip_message response = response_to(*invite, 200);
    // Replaces the tag "bob" that response_to has set; the expected To line carries one tag.
    set_tag(*response->to, "new");
    // Each route goes in front of those already there, so the one pushed last is printed first.
    // Text that is no address is refused and leaves no line behind.
    EXPECT_TRUE(push_route(*response, "<sip:far;lr>"));
    EXPECT_TRUE(push_route(*response, "<sip:near;lr>"));
    EXPECT_FALSE(push_route(*response, "nonsense"));
    EXPECT_EQ(osip_message_to_str(*response), "SIP/2.0 200 Reason\r\n"
                                              "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1\r\n"
                                              "Via: SIP/2.0/UDP b;rport\r\n"
                                              "Via: SIP/2.0/UDP c\r\n"
                                              "Record-Route: <sip:a;lr>\r\n"
                                              "Record-Route: <sip:b;lr>\r\n"
                                              "Route: <sip:near;lr>\r\n"
                                              "Route: <sip:far;lr>\r\n"
                                              "From: <sip:ann@one.test>;tag=ann\r\n"
                                              "To: <sip:bob@two.test>;tag=new\r\n"
                                              "Call-ID: 7@one.test\r\n"
                                              "CSeq: 2 INVITE\r\n"
                                              "Content-Length: 0\r\n\r\n");
}

TEST(Message, NoTextCanForgeAHeader) {
    // The line break would start a new header line if it were printed as it is.
    const std::string forged = "x\r\nForged: 1";
    const sip_message message = request("MESSAGE");
    add_header(*message, "Event", forged);
    add_header(*message, "Contact", "\"" + forged + "\" <sip:a@b>");
    set_body(*message, "text/" + forged, "one\r\ntwo");
    set_tag(*message->to, forged);
    // These assignments go straight into the parsed structures and bypass the setters, so the
    // protection has to hold when the message is printed.
    osip_assign(message->from->displayname, forged);
    osip_assign(message->req_uri->host, forged);
    osip_assign(message->call_id->host, forged);
    const std::string text = osip_message_to_str(*message);
    EXPECT_THAT(text, Not(HasSubstr("\nForged")));
    // The body comes after the blank line, where a line break can do no harm, and must keep its
    // own.
    EXPECT_THAT(text, testing::EndsWith("\r\n\r\none\r\ntwo"));
}

} // namespace
} // namespace tipring::test
