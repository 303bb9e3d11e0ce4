/*
 * Checks how options are taken out of the command line before the command itself is dispatched.
 * take_options() stores accepted values in a ViewerPrefs and a CodecPreference and returns the
 * remaining words, or an error whose full text is compared. Two tables run through one
 * parameterized test, the first about values and the second about where options stand. The single
 * tests after them cover stored values, log events, refusals without effect and the wording of the
 * TLS refusal.
 */
#include "client/command_options.hpp"

#include <gtest/gtest.h>

#include "env/log.hpp"
#include "support/result_matchers.hpp"

namespace tavren::client {
namespace {

using protocol::VideoCodec;
using tavren::testing::HasError;
using tavren::testing::IsOk;

// `args` starts with the program name, as argv does. `left` is compared for accepted cases alone,
// so refused ones leave it empty.
struct OptionCase {
  Arguments args;
  std::string error;  // empty: accepted
  Arguments left;
};

// GoogleTest builds a new fixture for each case, so no option carries over into the next one.
class CommandOptionsTest : public ::testing::TestWithParam<OptionCase> {
 protected:
  ViewerPrefs prefs_;
  CodecPreference codecs_;
};

TEST_P(CommandOptionsTest, TakesOrRefuses) {
  const OptionCase& c = GetParam();
  auto left = take_options(c.args, prefs_, codecs_);
  if (c.error.empty()) {
    ASSERT_THAT(left, IsOk());
    EXPECT_EQ(*left, c.left);
  } else {
    ASSERT_FALSE(left.ok());
    // The whole message is compared, so a change of wording or spacing in an error has to be made
    // in the tables too.
    EXPECT_EQ(left.error().full(), c.error);
  }
}

const std::string kP = "tavren-client";

// A number that does not fit its type is "not a number", while one that fits but is too large is
// "out of range". For --max-fps the switch lies between 4294967295 and 4294967296, the 32-bit
// limit; for --max-monitors 65535 still parses and 70000 does not. A leading "+" is allowed and a
// leading space is not, though the words of --mute-unfocused are trimmed. Messages repeat the
// value as given, hence the two spaces before 60.
INSTANTIATE_TEST_SUITE_P(
    Ranges, CommandOptionsTest,
    ::testing::Values(
        OptionCase{{kP, "--max-fps", "0"}, "--max-fps 0 is out of range (1..=240)", {}},
        OptionCase{{kP, "--max-fps", "241"}, "--max-fps 241 is out of range (1..=240)", {}},
        OptionCase{{kP, "--max-fps", "+60", "open", "t"}, "", {kP, "open", "t"}},
        OptionCase{{kP, "--max-fps", "240"}, "", {kP}},
        OptionCase{{kP, "--max-fps", "60fps"}, "--max-fps 60fps is not a number", {}},
        OptionCase{{kP, "--max-fps", " 60"}, "--max-fps  60 is not a number", {}},
        OptionCase{{kP, "--max-fps", "4294967296"}, "--max-fps 4294967296 is not a number", {}},
        OptionCase{
            {kP, "--max-fps", "4294967295"}, "--max-fps 4294967295 is out of range (1..=240)", {}},
        OptionCase{{kP, "--max-fps", "+"}, "--max-fps + is not a number", {}},
        OptionCase{{kP, "--max-monitors", "5"}, "--max-monitors 5 is out of range (1..=4)", {}},
        OptionCase{{kP, "--max-monitors", "0"}, "--max-monitors 0 is out of range (1..=4)", {}},
        OptionCase{{kP, "--max-monitors", "70000"}, "--max-monitors 70000 is not a number", {}},
        OptionCase{
            {kP, "--max-monitors", "65535"}, "--max-monitors 65535 is out of range (1..=4)", {}},
        OptionCase{{kP, "--max-monitors", "4"}, "", {kP}},
        OptionCase{{kP, "--mute-unfocused", "maybe"},
                   "--mute-unfocused maybe not recognized (expected true|false)",
                   {}},
        OptionCase{{kP, "--mute-unfocused", " NO "}, "", {kP}},
        OptionCase{{kP, "--present", "fast"},
                   "--present fast not recognized (expected vsync|immediate)",
                   {}},
        OptionCase{{kP, "--present", "Low-Latency"}, "", {kP}}));

// Words that are not taken keep their order. The double space in the first message surrounds an
// empty value. Hevc is refused here whatever the platform can decode, because a pin of it is
// checked against the software list.
INSTANTIATE_TEST_SUITE_P(
    Positions, CommandOptionsTest,
    ::testing::Values(
        // The last word takes the empty text as its value.
        OptionCase{{kP, "--codec"}, "--codec  not recognized (expected h264|av1|mjpeg|rle)", {}},
        // Joined by "=" it is no option and stays for the dispatch.
        OptionCase{{kP, "--max-fps=60", "x"}, "", {kP, "--max-fps=60", "x"}},
        // Only the first occurrence is an option.
        OptionCase{{kP, "--max-fps", "30", "--max-fps", "60"}, "", {kP, "--max-fps", "60"}},
        // Options anywhere, even after the command word.
        OptionCase{{kP, "open", "t", "--present", "vsync"}, "", {kP, "open", "t"}},
        OptionCase{{kP, "open", "--insecure-tls"}, insecure_tls_refusal(), {}},
        // The fixed order: --codec is judged before --insecure-tls.
        OptionCase{{kP, "--insecure-tls", "--codec", "x265"},
                   "--codec x265 not recognized (expected h264|av1|mjpeg|rle)",
                   {}},
        OptionCase{{kP, "--codec", "hevc"},
                   "this client cannot decode Hevc (it can decode [Vp8, Av1, Mjpeg]) -- forcing "
                   "it would              advertise a capability this client does not have, and "
                   "the host would then encode              frames nothing here can display",
                   {}},
        OptionCase{
            {kP, "--codec", "jpeg", "--max-monitors", "2", "capture"}, "", {kP, "capture"}}));

// The options are given in another order than the one expected in the log: --present comes first
// on the command line and last among the events. That shows the order is fixed by take_options()
// and not by the user.
TEST(CommandOptions, AppliesEachOptionAndLogsIt) {
  ViewerPrefs prefs;
  CodecPreference codecs;
  // Set up before the call, since the events are logged while the options are taken.
  log::Capture capture;
  ASSERT_THAT(take_options({"p", "--present", "immediate", "--mute-unfocused", "false", "--codec",
                            "RLE", "--max-fps", "60", "--max-monitors", "3"},
                           prefs, codecs),
              IsOk());
  EXPECT_EQ(prefs.max_fps(), 60u);
  EXPECT_EQ(prefs.max_monitors(), 3u);
  EXPECT_EQ(prefs.present_mode(), PresentMode::Immediate);
  EXPECT_FALSE(prefs.is_on(Pref::MuteUnfocused));
  EXPECT_EQ(codecs.pinned(), VideoCodec::Rle);

  // Each entry is the message, then the name and the text of the one field checked with it.
  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> expected{
      {"codec forced by --codec; advertising only this one", {"codec", "Rle"}},
      {"frame rate capped by --max-fps", {"max_fps", "60"}},
      {"screens requested by --max-monitors", {"max_monitors", "3"}},
      {"audio: unfocused-mute set by flag", {"mute_unfocused", "false"}},
      {"present mode set by --present", {"mode", "Immediate"}},
  };
  const auto events = capture.events();
  // Must stop the test on a mismatch, because the loop indexes `events` by the size of `expected`.
  ASSERT_EQ(events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(events[i].message, expected[i].first);
    EXPECT_EQ(events[i].target, "tavren_client");
    EXPECT_EQ(events[i].field(expected[i].second.first), expected[i].second.second);
  }
}

TEST(CommandOptions, RefusedValueChangesNothing) {
  ViewerPrefs prefs;
  CodecPreference codecs;
  EXPECT_FALSE(take_options({"p", "--max-fps", "500"}, prefs, codecs).ok());
  // The raw cell is read because max_fps() would hide the difference: it returns a default for an
  // unset cell.
  EXPECT_EQ(prefs.cell(Pref::MaxFps), kCellUnset);
  // "h265" is a known name, so this refusal comes from the decoding check and not from parsing.
  EXPECT_FALSE(take_options({"p", "--codec", "h265"}, prefs, codecs).ok());
  EXPECT_EQ(codecs.pinned(), std::nullopt);
}

TEST(CommandOptions, InsecureTlsRefusalSpeaksInThreeParagraphs) {
  const std::string text = insecure_tls_refusal();
  EXPECT_NE(text.find("--insecure-tls"), std::string::npos);
  EXPECT_NE(text.find("\"ca.pem\""), std::string::npos);
  size_t paragraphs = 1;
  // Each blank line adds one paragraph to the first, so two of them make three. Searching on from
  // at + 2 skips the pair just found, which would otherwise be found forever.
  for (size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at + 2))
    ++paragraphs;
  EXPECT_EQ(paragraphs, 3u);
}

}  // namespace
}  // namespace tavren::client
