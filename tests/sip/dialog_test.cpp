/*
 * Checks how a dialog is built from an INVITE and its response, how later responses update it, and
 * which requests and Replaces values it accepts. The tests share one INVITE with two Record-Route
 * entries and a 200 whose To tag is "bob". The caller's dialog is made from the response alone,
 * the callee's from both messages, so the same pair shows either side.
 */
#include "samples.h"
#include "sip/dialog.h"

#include <gmock/gmock.h>

namespace tipring::test {
namespace {

std::string route_hosts(const osip_dialog_t& dialog) {
    std::string hosts;
    for (const osip_route_t& route : items<osip_route_t>{dialog.route_set})
        hosts += host_of(&route);
    return hosts;
}

struct Dialog : testing::Test {
    sip_message invite = request("INVITE", "Record-Route: <sip:A;lr>, <sip:B;lr>\r\nContact: *\r\n");
    sip_message ok = response_to(*invite, 200);
};

TEST_F(Dialog, EachSideListsItsNearestProxyFirst) {
    // The record lists A before B. The caller reads it backwards, since B is the proxy nearest to
    // it, and the callee takes it as it stands.
    EXPECT_EQ(route_hosts(*dialog_as_uac(*ok)), "BA");
    EXPECT_EQ(route_hosts(*dialog_as_uas(*invite, *ok)), "AB");
}

TEST_F(Dialog, TheAnswerCompletesAnEarlyDialogWithoutTagOrContact) {
    const sip_dialog dialog = dialog_as_uac(*response_to(*request("INVITE"), 180, ""));
    ASSERT_TRUE(dialog);
    // With no remote tag yet, even the right Call-ID and to-tag don't match.
    EXPECT_FALSE(dialog_match_replaces(dialog.get(), "7@one.test;to-tag=ann"));

    add_header(*ok, "Contact", "<sip:bob@127.0.0.2>");
    sipmsg_dialog_update_tag_as_uac(*dialog, *ok);
    dialog_update_as_uac(*dialog, *ok);
    EXPECT_TRUE(dialog_match_as_uac(dialog.get(), *ok));
    EXPECT_FALSE(dialog_match_as_uac(dialog.get(), *response_to(*invite, 200, "fork")));
    EXPECT_EQ(to_text(*dialog->remote_uri), "<sip:bob@two.test>;tag=bob");
    EXPECT_EQ(host_of(dialog->remote_contact_uri), "127.0.0.2");
    EXPECT_EQ(route_hosts(*dialog), "BA");

    // A later tag takes the place of the earlier one, in the URI as well, but a response without a
    // tag leaves the known one alone.
    sipmsg_dialog_update_tag_as_uac(*dialog, *response_to(*invite, 200, "fork"));
    sipmsg_dialog_update_tag_as_uac(*dialog, *response_to(*invite, 200, ""));
    EXPECT_STREQ(dialog->remote_tag, "fork");
    EXPECT_EQ(to_text(*dialog->remote_uri), "<sip:bob@two.test>;tag=fork");
}

TEST_F(Dialog, AWildcardNeverBecomesTheRemoteContact) {
    EXPECT_EQ(dialog_as_uas(*invite, *ok)->remote_contact_uri, nullptr);

    add_header(*ok, "Contact", "<sip:bob@127.0.0.2>");
    const sip_dialog dialog = dialog_as_uac(*ok);
    // This response comes from an INVITE without Record-Route, so the last check shows that the
    // route set outlives it.
    const sip_message later = response_to(*request("INVITE"), 200);
    add_header(*later, "Contact", "*");
    dialog_update_as_uac(*dialog, *later);
    EXPECT_EQ(host_of(dialog->remote_contact_uri), "127.0.0.2");
    EXPECT_EQ(route_hosts(*dialog), "BA");
}

TEST_F(Dialog, ARequestMatchesByCallIdFromTagAndOurToTag) {
    const sip_dialog dialog = dialog_as_uas(*invite, *ok);
    const auto matches = [&](std::string_view piece, std::string_view by) {
        return dialog_match_as_uas(dialog.get(), *osip_message_parse(replaced(request_text("BYE"), piece, by)));
    };
    // The unchanged BYE has no To tag and is accepted; a To tag that is present must be ours.
    EXPECT_TRUE(matches("", ""));
    EXPECT_FALSE(matches("7@one.test", "7@one.test2"));
    EXPECT_FALSE(matches("tag=ann", "tag=other"));
    EXPECT_FALSE(matches("tag=ann", "tag"));
    EXPECT_TRUE(matches("two.test>", "two.test>;tag=bob"));
    EXPECT_FALSE(matches("two.test>", "two.test>;tag=other"));
    EXPECT_FALSE(dialog_match_as_uas(nullptr, *invite));
}

TEST_F(Dialog, ReplacesNeedsTheWholeCallIdAndBothTags) {
    const sip_dialog bobs = dialog_as_uas(*invite, *ok);
    EXPECT_EQ(dialog_replaces_value(*dialog_as_uac(*ok)), "7@one.test;to-tag=bob;from-tag=ann");
    // Order, case, blanks and an extra parameter make no difference. Swapped, shortened or missing
    // tags do, since to-tag must be the dialog's own tag and from-tag the peer's.
    const std::pair<const char*, bool> cases[] = {
        {"7@one.test;to-tag=bob;from-tag=ann", true},   {"7@one.test ; From-Tag = ann;early-only;to-tag=bob", true},
        {"7@one.test2;to-tag=bob;from-tag=ann", false}, {"7@one.test;to-tag=ann;from-tag=bob", false},
        {"7@one.test;to-tag=bob;from-tag=an", false},   {"7@one.test;to-tag=bob", false},
    };
    for (const auto& [replaces, matches] : cases)
        EXPECT_EQ(dialog_match_replaces(bobs.get(), replaces), matches) << replaces;
}

} // namespace
} // namespace tipring::test
