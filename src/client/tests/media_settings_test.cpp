/*
 * Reads media settings from an in-memory map instead of the process environment. Each test hands a
 * map to a reader function, which the code under test asks for settings by name, and then checks
 * the resulting decoder, peer-to-peer, capture and playback values.
 */
#include "client/media_settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tavren::client {
namespace {

using Values = std::map<std::string, std::string, std::less<>>;

// The reader keeps a reference to the map, so the map must outlive it. An absent name gives
// nullopt, which is distinct from a name whose value is empty.
SettingReader reader_of(const Values& values) {
  return [&values](std::string_view name) -> std::optional<std::string> {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

MediaSettings read_from(const Values& values) {
  return read_media_settings(reader_of(values));
}

TEST(MediaSettings, UnsetLeavesEveryPartAsItStands) {
  const MediaSettings settings = read_from({});
  EXPECT_FALSE(settings.decoder.force_software);
  EXPECT_TRUE(settings.decoder.zero_copy);
  EXPECT_TRUE(settings.p2p_media);
  EXPECT_EQ(settings.capture_frames, 0u);
}

TEST(MediaSettings, EachSettingReachesItsPart) {
  // Spaces around a value are ignored, so " 0 " turns peer-to-peer media off, and a leading plus
  // is accepted in "+3".
  const MediaSettings settings = read_from({{"TAVREN_H264_FORCE_SOFTWARE", ""},
                                            {"TAVREN_ZEROCOPY", "no"},
                                            {"TAVREN_P2P_MEDIA", " 0 "},
                                            {"TAVREN_CAPTURE_FRAMES", "+3"}});
  EXPECT_TRUE(settings.decoder.force_software);
  EXPECT_FALSE(settings.decoder.zero_copy);
  EXPECT_FALSE(settings.p2p_media);
  EXPECT_EQ(settings.capture_frames, 3u);
}

TEST(MediaSettings, ValuesThatSayNothingLeaveTheDefaults) {
  // Not every word for "off" counts: these spellings leave both switches on. A number with a tail
  // is dropped whole, so "3x" gives 0 and not 3.
  const MediaSettings settings = read_from({{"TAVREN_ZEROCOPY", "FALSE"},
                                            {"TAVREN_P2P_MEDIA", "false"},
                                            {"TAVREN_CAPTURE_FRAMES", "3x"}});
  EXPECT_TRUE(settings.decoder.zero_copy);
  EXPECT_TRUE(settings.p2p_media);
  EXPECT_EQ(settings.capture_frames, 0u);
}

// A capture plays no sound, so only a window's sessions look its rate settings up.
TEST(MediaSettings, OnlyTheWindowReadsThePlaybackRate) {
  // The playback values are passed on as raw text, hence the expected " 200 " with its spaces.
  const Values values{{"TAVREN_CLIENT_AUDIO_RESAMPLE", "off"},
                      {"TAVREN_CLIENT_AUDIO_RATE_PPM", " 200 "},
                      {"TAVREN_CAPTURE_FRAMES", "2"}};
  const MediaSettings capture = read_from(values);
  EXPECT_FALSE(capture.playback.resample.has_value());
  EXPECT_FALSE(capture.playback.rate_ppm.has_value());
  const MediaSettings window = read_window_media_settings(reader_of(values));
  EXPECT_EQ(window.playback.resample, "off");
  EXPECT_EQ(window.playback.rate_ppm, " 200 ");
  EXPECT_EQ(window.capture_frames, 2u);
}

}  // namespace
}  // namespace tavren::client
