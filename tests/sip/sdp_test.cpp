/*
 * Tests reading, editing and printing session descriptions, and then the offer/answer steps on top
 * of them: the skeleton of an answer and the matching of codecs. Most texts are the common session
 * part with media lines appended, parsed by parse_sdp, and the results are compared as printed
 * text or short summaries.
 */
#include "samples.h"
#include "sip/rfc3264.h"

#include <gmock/gmock.h>

namespace tipring::test {
namespace {

// Ends with a line break, so that media lines can be appended directly.
const std::string session = "v=0\no=ann 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n";

TEST(Sdp, ReadsAnyLineEndsOrNoLastOne) {
    // The text before the ending already mixes "\n" and "\r\n", so the style of line end may
    // change within one description. With the empty ending the last media line is not terminated
    // at all.
    for (const std::string end : {"", "\n", "\r", "\r\n", "\r\n\r\n"}) {
        const sip_sdp sdp =
            parse_sdp(session + "m=AUDIO 4 RTP/AVP 0 8\r\nc=IN IP4 127.0.0.5\nk=X-ACrypt\na=sendonly\n" +
                      "m=image 6 udptl" + end);
        ASSERT_TRUE(sdp);
        // The offer says "AUDIO", so media names match in any letter case, as "SendOnly" does
        // below.
        const sdp_media_t& audio = *find_media(*sdp, "audio");
        EXPECT_THAT(payloads_of(audio), testing::ElementsAre("0", "8"));
        EXPECT_EQ(find_attribute(audio, "SendOnly"), "");
        EXPECT_EQ(find_attribute(audio, "ptime"), std::nullopt);
        EXPECT_EQ(first_key_method(*sdp), "X-ACrypt");
        // The connection line of the medium itself wins; the image has none and falls back to that
        // of the session.
        EXPECT_EQ(media_address(*sdp, audio), "127.0.0.5");
        EXPECT_EQ(media_address(*sdp, *find_media(*sdp, "image")), "127.0.0.1");
    }
}

TEST(Sdp, RefusesWhatIsNoDescriptionOrWouldBeSlow) {
    // The last two texts are well formed but carry about 60,000 characters of payload numbers or
    // attributes, and are refused for their size.
    for (const std::string& text :
         {std::string{}, std::string{"hello"}, std::string{"v=0"},
          session + "m=audio 4 RTP/AVP" + repeated(" 0", 30'000), session + repeated("a=b\r", 15'000)})
        EXPECT_FALSE(parse_sdp(text)) << text.substr(0, 100);
}

TEST(Sdp, ACloneIsExactEvenWithABlankInTheUser) {
    const sip_sdp sdp = new_sdp();
    // The blank in the user adds a field to the o= line, so reading the printed text back would
    // shift the fields after it. A clone therefore has to preserve the fields themselves, which
    // the check of o_sess_version confirms. The line break in the session name is printed as two
    // blanks.
    set_session(*sdp, "My Phone", "5", "My\r\nSession", "127.0.0.1");
    add_media_line(*sdp, "video", 0, "RTP/AVP");
    sdp_media_t& audio = add_media_line(*sdp, "audio", 4000, "RTP/AVP");
    add_attribute(audio, "ptime", "20");
    osip_rfc3264_complete_answer(audio, 8, "PCMA/8000");
    add_attribute(audio, "PTIME", "30");
    add_attribute(audio, "sendonly");
    // Removes both "ptime" and "PTIME", so neither appears in the expected text.
    remove_attributes(audio, "ptime");
    remove_media_line(*sdp, 0);
    set_first_key_method(*sdp, "clear");
    // The second call replaces the first, as one k= line is expected. It belongs to the audio
    // line, since the video line is gone by now.
    set_first_key_method(*sdp, "X-ACrypt");
    // Changes the connection line but not the address in the origin line.
    set_session_address(*sdp, "0.0.0.0");
    EXPECT_EQ(to_text(*sdp), "v=0\r\no=My Phone 5 5 IN IP4 127.0.0.1\r\ns=My  Session\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
                             "m=audio 4000 RTP/AVP 8\r\nk=X-ACrypt\r\na=rtpmap:8 PCMA/8000\r\na=sendonly\r\n");
    const sip_sdp copy = clone(*sdp);
    EXPECT_EQ(to_text(*copy), to_text(*sdp));
    EXPECT_STREQ(copy->o_sess_version, "5");
}

TEST(OfferAnswer, AControlCharacterInTheOfferDoesNotSpoilTheAnswer) {
    // A tab does not separate fields of a media line, so it can end up inside the protocol. The
    // answer must print the plain protocol name without it.
    const sip_sdp answer = osip_rfc3264_prepare_answer(*parse_sdp(session + "m=audio 4 RTP/AVP\t8 0\n"));
    EXPECT_THAT(to_text(*answer), testing::EndsWith("m=audio 0 RTP/AVP\r\n"));
}

TEST(OfferAnswer, TheSkeletonMirrorsTimesAndDirections) {
    const sip_sdp offer =
        parse_sdp(replaced(session, "t=0 0\n", "t=1 2\nr=7d 1h 0\na=recvonly\n") + "m=audio 4 RTP/AVP 0\na=sendonly\n"
                                                                                   "m=video 6 RTP/SAVP 31\na=inactive\n"
                                                                                   "m=audio 8 RTP/AVP 0\na=sendrecv\n"
                                                                                   "m=image 9 udptl t38\n");
    // Each direction is seen from the other side. The first audio line offers sendonly and is
    // answered recvonly; the image has no direction, inherits recvonly from the session and is
    // answered sendonly. The explicit sendrecv overrides the session and needs no attribute in the
    // answer. Ports are 0 and payload lists empty until the answer is completed.
    EXPECT_THAT(to_text(*osip_rfc3264_prepare_answer(*offer)),
                testing::EndsWith("c=IN IP4 0.0.0.0\r\nt=1 2\r\nr=7d 1h 0\r\n"
                                  "m=audio 0 RTP/AVP\r\na=recvonly\r\n"
                                  "m=video 0 RTP/SAVP\r\na=inactive\r\n"
                                  "m=audio 0 RTP/AVP\r\n"
                                  "m=image 0 udptl\r\na=sendonly\r\n"));
}

TEST(OfferAnswer, MatchesCodecsLooselyInTheOrderOfTheOffer) {
    const codec_context codecs = {
        {0, "PCMU/8000"}, {9, "G722/8000"}, {4, "G723/8000"}, {18, "G729/8000"}, {101, "telephone-event/8000"}};
    // Each summary lists "local=offered" payloads. Offer order counts: 18 comes before 0 although
    // the local list starts with 0. A mapping in the offer outweighs the usual meaning of the
    // number, so 0 mapped to PCMA matches nothing, while 97 mapped to pcmu/8000/1 matches local 0.
    // The clock rate must agree, and a codec is matched once even if it is offered again under
    // another number.
    const std::pair<const char*, const char*> cases[] = {
        {"m=audio 4 RTP/AVP 18 8 0", "18=18 0=0 "},
        {"m=audio 4 RTP/AVP 18 4\na=rtpmap:18 G729a/8000\na=rtpmap:4 G.723.1/8000", "18=18 4=4 "},
        {"m=audio 4 RTP/AVP 97\na=rtpmap:97 pcmu/8000/1", "0=97 "},
        {"m=audio 4 RTP/AVP 0\na=rtpmap:0 PCMA/8000", ""},
        {"m=audio 4 RTP/AVP 9 96\na=rtpmap:96 telephone-event/8000", "9=9 101=96 "},
        {"m=audio 4 RTP/AVP 96 101\na=rtpmap:96 telephone-event/16000\na=rtpmap:101 opus/48000/2", ""},
        {"m=audio 4 RTP/AVP 18 98 18\na=rtpmap:98 G729B/8000", "18=18 "},
        {"m=audio 4 RTP/AVP 96 x 256\na=rtpmap:96 \na=rtpmap:x PCMU/8000\na=rtpmap:256 PCMU/8000\na=rtpmap", ""},
        {"m=video 4 RTP/AVP 0", ""},
    };
    for (const auto& [media, expected] : cases) {
        const sip_sdp offer = parse_sdp(session + media);
        ASSERT_TRUE(offer) << media;
        // One text captures order, both numbers and the absence of matches, so a single comparison
        // is enough.
        std::string found;
        for (const codec_match& match : osip_rfc3264_match(codecs, *medias_of(*offer).first()))
            found += format("%d=%d ", match.local->payload, match.offered_payload);
        EXPECT_EQ(found, expected) << media;
    }
}

} // namespace
} // namespace tipring::test
