/*
 * Checks which codecs the client tells a host it can decode, and how a user's choice narrows that
 * list. A CodecPreference is given a probe that answers what can be decoded, then a pinned or
 * remembered codec, and advertised() combines these with a setting read through a SettingReader.
 * The tests replace the probe and the reader with lambdas, so their results do not depend on the
 * machine's decoders or environment. The last test alone asks decodable_codecs() directly.
 */
#include "client/codec_preference.hpp"

#include <gtest/gtest.h>

#include <map>

#include "env/log.hpp"
#include "support/result_matchers.hpp"

namespace tavren::client {
namespace {

using protocol::CodecSupport;
using protocol::CodecTier;
using protocol::VideoCodec;
using tavren::testing::IsOk;

// Whole lists are compared with this one, so the order of its entries matters as well as their
// tiers.
const CodecList kWithHardware{{VideoCodec::H264, CodecTier::Hardware},
                              {VideoCodec::Hevc, CodecTier::Hardware},
                              {VideoCodec::Vp8, CodecTier::Software},
                              {VideoCodec::Av1, CodecTier::Software},
                              {VideoCodec::Mjpeg, CodecTier::Software}};

// The lambda keeps its own copy of the list, so the probe can outlive the argument and gives the
// same answer at each call.
DecodableProbe probe_of(CodecList list) {
  return [list] { return list; };
}

// An empty optional plays an unset variable, while an empty or blank string plays one that is set.
// Other names read as unset.
SettingReader reader_of(std::optional<std::string> codec) {
  return [codec](std::string_view name) -> std::optional<std::string> {
    if (name == kCodecVariable) return codec;
    return std::nullopt;
  };
}

// Case and outer spaces are ignored, but a space inside is not: " HEVC " is a codec and "h 264" is
// none. "h265" and "jpeg" are second names for Hevc and Mjpeg.
TEST(CodecNames, ParsesTheNamesPeopleWrite) {
  const std::vector<std::pair<std::string, std::optional<VideoCodec>>> cases{
      {"av1", VideoCodec::Av1},   {" HEVC ", VideoCodec::Hevc}, {"h265", VideoCodec::Hevc},
      {"H264", VideoCodec::H264}, {"mjpeg", VideoCodec::Mjpeg}, {"JPEG", VideoCodec::Mjpeg},
      {"rle", VideoCodec::Rle},   {"Vp8", VideoCodec::Vp8},     {"qoi", std::nullopt},
      {"", std::nullopt},         {"x265", std::nullopt},       {"h 264", std::nullopt},
  };
  for (const auto& [text, codec] : cases)
    EXPECT_EQ(parse_codec_name(text), codec) << text;
}

TEST(CodecChoice, RefusalNamesTheCodecAndWhatCanBeDecoded) {
  // The refusal lists the codecs of the list passed in, in its order. The text is compared whole,
  // so the long runs of spaces inside it are part of what is expected.
  auto refused = describe_codec_choice(VideoCodec::Hevc, software_codecs());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full(),
            "this client cannot decode Hevc (it can decode [Vp8, Av1, Mjpeg]) -- forcing it "
            "would              advertise a capability this client does not have, and the host "
            "would then encode              frames nothing here can display");
  // Rle is accepted even against an empty list and gets the Software tier.
  auto rle = describe_codec_choice(VideoCodec::Rle, {});
  ASSERT_THAT(rle, IsOk());
  EXPECT_EQ(*rle, (CodecSupport{VideoCodec::Rle, CodecTier::Software}));
  // For a codec that is in the list the tier comes from its entry, here Hardware.
  auto h264 = describe_codec_choice(VideoCodec::H264, kWithHardware);
  ASSERT_THAT(h264, IsOk());
  EXPECT_EQ(h264->tier, CodecTier::Hardware);
}

// H264 is the codec whose answer follows the probe: accepted with kWithHardware, refused when the
// probe gives the software list. Mjpeg and Rle pass even though the probe returns nothing.
TEST(CodecPin, AcceptsOnlyWhatCanBeDecodedHere) {
  struct Case {
    CodecList decodable;
    VideoCodec codec;
    bool accepted;
  };
  const std::vector<Case> cases{
      {kWithHardware, VideoCodec::Hevc, false},  // checked against the software list
      {kWithHardware, VideoCodec::H264, true},
      {software_codecs(), VideoCodec::H264, false},
      {{}, VideoCodec::Rle, true},
      {{}, VideoCodec::Mjpeg, true},
  };
  for (const Case& c : cases) {
    CodecPreference preference(probe_of(c.decodable));
    EXPECT_EQ(preference.pin(c.codec).ok(), c.accepted) << protocol::name(c.codec);
    // A refused pin must leave nothing pinned, or advertised() would go on to offer a codec that
    // was just turned down.
    EXPECT_EQ(preference.pinned().has_value(), c.accepted);
  }
  CodecPreference no_h264(probe_of(software_codecs()));
  EXPECT_THAT(no_h264.pin(VideoCodec::H264),
              tavren::testing::HasError("cannot decode H264 (it can decode [Vp8, Av1, Mjpeg])"));
}

TEST(CodecPin, RememberedCodecNotDecodableIsCleared) {
  CodecPreference preference(probe_of(software_codecs()));
  ASSERT_THAT(preference.check_remembered(VideoCodec::Vp8), IsOk());
  EXPECT_EQ(preference.remembered(), VideoCodec::Vp8);
  // Vp8 was stored first so that the clearing shows: a refused codec does not leave the earlier
  // one in place.
  EXPECT_FALSE(preference.check_remembered(VideoCodec::H264).ok());
  EXPECT_EQ(preference.remembered(), std::nullopt);
  // Av1 is stored again to give the next call something to clear; passing no codec counts as
  // success and forgets it.
  ASSERT_THAT(preference.check_remembered(VideoCodec::Av1), IsOk());
  ASSERT_THAT(preference.check_remembered(std::nullopt), IsOk());
  EXPECT_EQ(preference.remembered(), std::nullopt);
}

// The order is pin, then variable, then remembered codec, then the full list. "AUTO" and a blank
// value count as a choice too: they end the search with the full list although Vp8 is remembered.
// The unknown name is tried with nothing remembered, so this table does not settle whether memory
// would apply after it.
TEST(CodecAdvertised, FirstRuleThatAppliesDecides) {
  struct Case {
    std::string name;
    std::optional<VideoCodec> pin;
    std::optional<std::string> variable;
    std::optional<VideoCodec> remembered;
    CodecList expected;
  };
  const CodecSupport vp8{VideoCodec::Vp8, CodecTier::Software};
  const CodecSupport rle{VideoCodec::Rle, CodecTier::Software};
  // The Hardware tier is expected because a single advertised codec keeps the tier the probe
  // reported.
  const CodecSupport h264{VideoCodec::H264, CodecTier::Hardware};
  const std::vector<Case> cases{
      {"nothing chosen", {}, {}, {}, kWithHardware},
      {"pin wins over the variable", VideoCodec::Rle, "vp8", {}, {rle}},
      {"AUTO advertises all", {}, " AUTO ", VideoCodec::Vp8, kWithHardware},
      {"blank advertises all", {}, "  ", VideoCodec::Vp8, kWithHardware},
      {"variable alone", {}, "Vp8", {}, {vp8}},
      {"variable over memory", {}, "h264", VideoCodec::Vp8, {h264}},
      {"unknown name", {}, "x265", {}, kWithHardware},
      {"memory", {}, {}, VideoCodec::Vp8, {vp8}},
  };
  for (const Case& c : cases) {
    // A pin or a remembered codec stays in the object, so each case needs a new one.
    CodecPreference preference(probe_of(kWithHardware));
    if (c.pin) {
      ASSERT_THAT(preference.pin(*c.pin), IsOk());
    }
    if (c.remembered) {
      ASSERT_THAT(preference.check_remembered(*c.remembered), IsOk());
    }
    EXPECT_EQ(preference.advertised(reader_of(c.variable)), c.expected) << c.name;
  }
}

TEST(CodecAdvertised, VariableNamingANonDecodableCodecIsWarnedAndIgnored) {
  CodecPreference preference(probe_of(software_codecs()));
  // The capture has to exist before the advertised() calls whose warnings it collects.
  log::Capture capture;
  EXPECT_EQ(preference.advertised(reader_of("hevc")), software_codecs());
  // The quotes are part of the value here, so the name is unknown even before x265 is looked at.
  EXPECT_EQ(preference.advertised(reader_of("\"x265\"")), software_codecs());
  const auto events = capture.events();
  // One event for each of the two calls; the assertion also guards the indexing below.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, log::Level::Warn);
  EXPECT_EQ(events[0].target, "vesk_client::codec_prefs");
  // The expected message has 26 spaces at two places, written as a variable to keep them
  // countable.
  const std::string gap(26, ' ');
  EXPECT_EQ(events[0].message,
            "TAVREN_CLIENT_CODEC requested Hevc, but this client cannot actually" + gap +
                "decode it ([CodecSupport { codec: Vp8, tier: Software }, CodecSupport { codec: "
                "Av1, tier: Software }, CodecSupport { codec: Mjpeg, tier: Software }] available) "
                "-- ignoring the override rather than" +
                gap + "advertising a codec every session with it would then fail to play");
  // The value is shown quoted and escaped, so its own quotes appear as \" in the message.
  EXPECT_EQ(events[1].message, "TAVREN_CLIENT_CODEC=\"\\\"x265\\\"\" not recognized; using auto");
}

TEST(CodecAdvertised, AsksTheDecodersAfreshEachTime) {
  int probes = 0;
  // The probe answers differently from its second call on. A list kept from the first advertised()
  // would therefore fail the second check.
  CodecPreference preference([&probes] {
    ++probes;
    return probes == 1 ? kWithHardware : software_codecs();
  });
  EXPECT_EQ(preference.advertised(reader_of({})), kWithHardware);
  EXPECT_EQ(preference.advertised(reader_of({})), software_codecs());
}

// libavcodec stands in for the platform decoder, on the CPU.
TEST(DecodableCodecs, PlatformThenSoftwareDecodersInTheirOrder) {
  // The order is part of the check: H264 and Hevc come before Vp8, Av1 and Mjpeg. Rle is absent,
  // though pin() and describe_codec_choice() accept it without a list entry.
  EXPECT_EQ(decodable_codecs(), (CodecList{{VideoCodec::H264, CodecTier::Software},
                                           {VideoCodec::Hevc, CodecTier::Software},
                                           {VideoCodec::Vp8, CodecTier::Software},
                                           {VideoCodec::Av1, CodecTier::Software},
                                           {VideoCodec::Mjpeg, CodecTier::Software}}));
}

}  // namespace
}  // namespace tavren::client
