/*
 * Checks how the codecs that a gateway's devices name are matched to the table of payload types,
 * and how an account's preference then orders and narrows them. The table is shared state that
 * outlives a test: admitting devices marks its rows and stores the gateway's names in them. Each
 * test therefore sets or reads just the rows it needs.
 */
#include "gateway/codecs.h"
#include "runtime/settings.h"

#include <gtest/gtest.h>

namespace tipring::test {
namespace {

std::string admitted(const std::vector<device_info>& devices) {
    std::string list;
    for (const mg_item* item : mg_map_admit(devices))
        list += format("%d %s %s; ", item->payload_type, item->sdp_name.c_str(), item->mg_codec.c_str());
    return list;
}

std::string preferred(int account_index) {
    std::string list;
    for (const media_fmt& codec : build_mg_info(account_index, "mg").formats)
        list += codec.name + ' ';
    return std::string{chop(list)};
}

TEST(Codecs, EachRowIsAdmittedOnceUnderTheFirstAudioNameThatMatches) {
    // The camera's gsm is passed over, g729ab claims row 18 before g729a can, and "ALAW" fails
    // because gateway names are matched by case.
    EXPECT_EQ(admitted({{device_type::video, "camera", {{"gsm"}}},
                        {device_type::audio, "a", {{"g729ab"}, {"speex"}, {"g729a"}, {"ALAW"}, {"ulaw"}}},
                        {device_type::audio, "b", {{"ulaw2"}, {"g7231"}}}}),
              "18 G729/8000 g729ab; 0 PCMU/8000 ulaw; 4 G723/8000 g7231; ");

    EXPECT_EQ(admitted({{device_type::audio, "c", {{"alaw"}, {"gsm"}, {"g729"}}}}),
              "8 PCMA/8000 alaw; 3 GSM/8000 gsm; 18 G729/8000 g729; ");
    // A new admission clears the mark of row 0 but leaves the name stored by the first.
    EXPECT_FALSE(find_mg_item_by_pt(0)->in_use);
    EXPECT_EQ(find_mg_item_by_pt(0)->mg_codec, "ulaw"); // another line may still offer it
}

TEST(Codecs, RowsAreFoundByTheBeginningOfAnSdpNameInAnyCase) {
    EXPECT_EQ(find_mg_item_by_sdp("pcma/8000/1")->payload_type, 8);
    // The row's whole name must begin the given text: "PCMA/8000" begins "pcma/8000/1" but not
    // "PCMA".
    EXPECT_FALSE(find_mg_item_by_sdp("PCMA"));
    EXPECT_FALSE(find_mg_item_by_pt(2));
    EXPECT_FALSE(find_mg_item_by_pt(256));
}

TEST(Codecs, AnAccountsPreferenceOrdersAndNarrowsTheList) {
    gi_syscfg_type = config_source::environment;
    // Unknown names are skipped and repeats dropped, but a second comma in a row or a semicolon
    // ends the list.
    const std::pair<std::string, std::string> cases[] = {
        {" g729 , ulaw:alaw\tgsm", "g729 ulaw alaw gsm"},
        {"gsm G729 g729 gsm", "gsm g729"},
        {"!ulaw g729-b x_y g72 g729a", "g729a"},
        {"g729,,ulaw", "g729"},
        {"g729;ulaw", "g729"},
        {std::string(300, 'x') + ",alaw", "alaw"},
        {"", ""},
    };
    for (const auto& [value, expected] : cases) {
        setenv("P2_AUDIO_CODEC_PREFERENCE", value.c_str(), 1);
        EXPECT_EQ(preferred(2), expected) << value;
    }
    // The variable belongs to account 2, so account 1 keeps the full list in table order.
    EXPECT_EQ(preferred(1), "ulaw alaw g7231 g729 g729a g729ab gsm");
}

} // namespace
} // namespace tipring::test
