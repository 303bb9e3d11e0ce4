/*
 * Checks how the two optional setting texts, one for resampling and one for a rate offset, become
 * playback settings and what is logged on the way. The tests run tables of accepted, refused and
 * absent texts through the parsers. The last one passes both texts as a single value, through the
 * other overload.
 */
#include "client/audio/playback_rate_settings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/viewer_prefs.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

using Text = std::optional<std::string>;

// Case and surrounding blanks don't matter, but a blank inside the word, as in "o n", makes it
// unknown. Unknown gives nullopt and not false, so a caller can choose its own default.
TEST(BoolSettingTest, WordsOfBothKindsAndTheRest) {
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {"1", true},          {"TRUE", true},       {" yes ", true},         {"On", true},
      {"0", false},         {"false", false},     {"\tNo\n", false},       {"OFF", false},
      {"", std::nullopt},   {"  ", std::nullopt}, {"maybe", std::nullopt}, {"2", std::nullopt},
      {"o n", std::nullopt}};
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(parse_bool_setting(text), expected) << text;
}

TEST(PlaybackRateSettingsTest, ResampleIsOffOnlyForAFalseWord) {
  const std::pair<Text, bool> cases[] = {
      {std::nullopt, true}, {"off", false},  {" FALSE ", false}, {"0", false},
      {"on", true},         {"maybe", true}, {"", true}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(playback_rate_settings(text, std::nullopt).resample, expected)
        << text.value_or("(absent)");
  }
}

// The ratio is 1 + ppm / 1000000, so "200" gives 1.0002 and "-5000" gives 0.995. The clamp
// includes its ends: 5000 pins, while 5000.5 is dropped with a warning and not cut back to 5000.
// Infinity counts as beyond the clamp, but NaN and unreadable text are ignored without a line.
TEST(PlaybackRateSettingsTest, AnOffsetWithinTheClampPinsTheRatio) {
  struct Case {
    Text ppm;
    std::optional<float> ratio;
    const char* line;  // the one line logged, or null
  };
  static constexpr const char* kPinned =
      "audio: playback rate PINNED -- the drift controller is off";
  static constexpr const char* kBeyond =
      "TAVREN_CLIENT_AUDIO_RATE_PPM is beyond the clamp; ignoring";
  const Case cases[] = {
      {std::nullopt, std::nullopt, nullptr}, {"200", 1.0002F, kPinned},
      {" -5000 ", 0.995F, kPinned},          {"5000", 1.005F, kPinned},
      {"5000.5", std::nullopt, kBeyond},     {"-1e9", std::nullopt, kBeyond},
      {"inf", std::nullopt, kBeyond},        {"fast", std::nullopt, nullptr},
      {"12ppm", std::nullopt, nullptr},      {"nan", std::nullopt, nullptr},
      {"", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case keeps one case's line out of the next one's count.
    log::Capture capture;
    const auto settings = playback_rate_settings(std::nullopt, c.ppm);
    const std::string name = c.ppm.value_or("(absent)");
    if (c.ratio) {
      ASSERT_TRUE(settings.pinned_ratio.has_value()) << name;
      EXPECT_FLOAT_EQ(*settings.pinned_ratio, *c.ratio) << name;
    } else {
      EXPECT_FALSE(settings.pinned_ratio.has_value()) << name;
    }
    const auto events = capture.events();
    if (c.line == nullptr) {
      EXPECT_TRUE(events.empty()) << name;
      continue;
    }
    ASSERT_EQ(events.size(), 1U) << name;
    EXPECT_EQ(events[0].message, c.line);
    EXPECT_EQ(events[0].target, "vesk_client::audio_out");
    // This compares pointers, not text, which works because the table holds these same constants.
    EXPECT_EQ(events[0].level, c.line == kPinned ? log::Level::Info : log::Level::Warn);
    EXPECT_TRUE(events[0].field("ppm").has_value());
  }
}

TEST(PlaybackRateSettingsTest, ReadsBothTextsTogether) {
  log::Capture capture;
  const auto settings = playback_rate_settings(PlaybackRateTexts{"no", "200"});
  EXPECT_FALSE(settings.resample);
  ASSERT_TRUE(settings.pinned_ratio.has_value());
  EXPECT_FLOAT_EQ(*settings.pinned_ratio, 1.0002F);
  const auto pinned =
      capture.with_message("audio: playback rate PINNED -- the drift controller is off");
  ASSERT_EQ(pinned.size(), 1U);
  EXPECT_EQ(pinned[0].field("ppm"), "200");
}

}  // namespace
}  // namespace tavren::client
