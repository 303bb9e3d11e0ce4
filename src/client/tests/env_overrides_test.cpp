/*
 * Checks how environment variables fill the viewer preferences once the command line has been
 * applied. apply_env_overrides() reads through a SettingReader, which FakeSettings supplies from a
 * map while noting each name asked for. The tests can thus tell a variable that was read and
 * ignored from one that was not looked up. The later tests cover the word parsers and the cells of
 * ViewerPrefs, where an unset cell differs from one that holds the default.
 */
#include "client/env_overrides.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/result_matchers.hpp"

namespace tavren::client {
namespace {

using tavren::testing::IsOk;

// The variables a test sets, and the names that were looked up.
struct FakeSettings {
  // std::less<> lets find() take a string_view without building a string first.
  std::map<std::string, std::string, std::less<>> values;
  std::vector<std::string> asked;

  SettingReader reader() {
    // The lambda holds `this`, so the FakeSettings must stay in place for as long as its reader is
    // in use.
    return [this](std::string_view name) -> std::optional<std::string> {
      // Noted before the lookup, so names that have no value are recorded too.
      asked.emplace_back(name);
      const auto found = values.find(name);
      if (found == values.end()) return std::nullopt;
      return found->second;
    };
  }
  bool was_asked(std::string_view name) const {
    return std::find(asked.begin(), asked.end(), name) != asked.end();
  }
};

struct EnvCase {
  std::map<std::string, std::string, std::less<>> values;
  std::string error;  // empty: accepted
};

class EnvOverridesErrors : public ::testing::TestWithParam<EnvCase> {};

// Each case sets a single variable on new preferences, so the error can come from that variable
// alone.
TEST_P(EnvOverridesErrors, RefusesWithTheVariableAndTheQuotedValue) {
  FakeSettings settings{GetParam().values, {}};
  ViewerPrefs prefs;
  const Status status = apply_env_overrides(prefs, settings.reader());
  if (GetParam().error.empty()) {
    EXPECT_THAT(status, IsOk());
  } else {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().full(), GetParam().error);
  }
}

// A number out of range is reported under the flag's name, one that does not parse under the
// variable's. "auto" and blanks are accepted for the frame rate, but "auto" is refused for the
// monitors. The present mode is trimmed before it is quoted, so " fast\t" shows as "fast". In the
// last case the value is a quote, an x and a backslash, and both special characters come out
// escaped.
INSTANTIATE_TEST_SUITE_P(
    Values, EnvOverridesErrors,
    ::testing::Values(
        EnvCase{{{"TAVREN_CLIENT_MAX_FPS", "0"}}, "--max-fps 0 is out of range (1..=240)"},
        EnvCase{{{"TAVREN_CLIENT_MAX_FPS", "60 Hz"}},
                "TAVREN_CLIENT_MAX_FPS=\"60 Hz\" is not a number"},
        EnvCase{{{"TAVREN_CLIENT_MAX_FPS", " Auto "}}, ""},
        EnvCase{{{"TAVREN_CLIENT_MAX_FPS", "   "}}, ""},
        EnvCase{{{"TAVREN_CLIENT_MAX_MONITORS", "auto"}},
                "TAVREN_CLIENT_MAX_MONITORS=\"auto\" is not a number"},
        EnvCase{{{"TAVREN_CLIENT_MAX_MONITORS", "9"}}, "--max-monitors 9 is out of range (1..=4)"},
        EnvCase{{{"TAVREN_CLIENT_PRESENT", " fast\t"}},
                "TAVREN_CLIENT_PRESENT=\"fast\" (expected vsync|immediate)"},
        EnvCase{{{"TAVREN_CLIENT_PRESENT", "   "}}, ""},
        // A boolean shows its value untrimmed, escaped.
        EnvCase{{{"TAVREN_CLIENT_10BIT", " maybe\n"}},
                "TAVREN_CLIENT_10BIT=\" maybe\\n\" (expected true|false)"},
        EnvCase{{{"TAVREN_CLIENT_SWAP_CTRL_META", "\"x\\"}},
                "TAVREN_CLIENT_SWAP_CTRL_META=\"\\\"x\\\\\" (expected true|false)"}));

// Both flags are set before the variables are applied, as they would be after the command line. A
// cell that already holds a value keeps it, and its variable is not even looked up, so a bad value
// there could not cause an error.
TEST(EnvOverrides, FillsOnlyWhatTheFlagsLeftUnset) {
  FakeSettings settings{{{"TAVREN_CLIENT_MAX_FPS", "30"},
                         {"TAVREN_CLIENT_MAX_MONITORS", "2"},
                         {"TAVREN_CLIENT_MUTE_UNFOCUSED", "off"},
                         {"TAVREN_CLIENT_10BIT", "yes"},
                         {"TAVREN_CLIENT_FULL_RESOLUTION", "0"}},
                        {}};
  ViewerPrefs prefs;
  ASSERT_THAT(set_max_fps_flag(prefs, 60), IsOk());
  set_mute_unfocused_flag(prefs, true);
  ASSERT_THAT(apply_env_overrides(prefs, settings.reader()), IsOk());
  // The variable says 30, which is also the default, so 60 can only be the flag's value.
  EXPECT_EQ(prefs.max_fps(), 60u);
  EXPECT_FALSE(settings.was_asked("TAVREN_CLIENT_MAX_FPS"));
  EXPECT_TRUE(prefs.is_on(Pref::MuteUnfocused));
  EXPECT_FALSE(settings.was_asked("TAVREN_CLIENT_MUTE_UNFOCUSED"));
  EXPECT_EQ(prefs.max_monitors(), 2u);
  // "yes" and "0" each turn a preference away from its default, which proves that the variables
  // were applied.
  EXPECT_TRUE(prefs.is_on(Pref::TenBit));
  EXPECT_FALSE(prefs.is_on(Pref::FullResolution));
  // No variable was given for this one, so its cell must stay unset and not be filled with a
  // default.
  EXPECT_EQ(prefs.cell(Pref::ReduceColor), kCellUnset);
}

// The present mode goes the other way from the frame rate above: its variable is read even when
// the flag has set the cell, and it wins.
TEST(EnvOverrides, PresentVariableReplacesTheFlag) {
  FakeSettings settings{{{"TAVREN_CLIENT_PRESENT", "vsync"}}, {}};
  ViewerPrefs prefs;
  set_present_mode_flag(prefs, PresentMode::Immediate);
  ASSERT_THAT(apply_env_overrides(prefs, settings.reader()), IsOk());
  EXPECT_EQ(prefs.present_mode(), PresentMode::Vsync);
}

// Values applied before the bad one stay: there is no rollback, so a failed call can leave the
// preferences partly filled. The map sorts the 10BIT name first, yet 3 monitors are stored, so the
// order is that of the lookups inside apply_env_overrides().
TEST(EnvOverrides, FirstBadValueStopsBeforeLaterVariables) {
  FakeSettings settings{{{"TAVREN_CLIENT_MAX_MONITORS", "3"},
                         {"TAVREN_CLIENT_10BIT", "maybe"},
                         {"TAVREN_CLIENT_MUTE_UNFOCUSED", "on"}},
                        {}};
  ViewerPrefs prefs;
  EXPECT_FALSE(apply_env_overrides(prefs, settings.reader()).ok());
  EXPECT_EQ(prefs.max_monitors(), 3u);
  EXPECT_FALSE(settings.was_asked("TAVREN_CLIENT_MUTE_UNFOCUSED"));
  EXPECT_EQ(prefs.cell(Pref::MuteUnfocused), kCellUnset);
}

// Every word goes through both parsers, and an empty optional means that the parser does not know
// it. Case and outer spaces do not matter. "low-latency" and "LowLatency" are the same mode, but
// "low latency" with a space is none.
TEST(PreferenceWords, BooleansAndPresentModes) {
  struct Word {
    std::string text;
    std::optional<bool> flag;
    std::optional<PresentMode> mode;
  };
  const std::vector<Word> words{
      {"1", true, {}},
      {" TRUE ", true, {}},
      {"Yes", true, {}},
      {"on", true, {}},
      {"0", false, {}},
      {"False", false, {}},
      {"NO", false, {}},
      {"off", false, {}},
      {"", {}, {}},
      {"y", {}, {}},
      {"auto", {}, PresentMode::Vsync},
      {" VSync ", {}, PresentMode::Vsync},
      {"immediate", {}, PresentMode::Immediate},
      {"LowLatency", {}, PresentMode::Immediate},
      {"low-latency", {}, PresentMode::Immediate},
      {"low latency", {}, {}},
  };
  for (const Word& w : words) {
    EXPECT_EQ(parse_bool_setting(w.text), w.flag) << w.text;
    EXPECT_EQ(parse_present_mode(w.text), w.mode) << w.text;
  }
}

TEST(ViewerPrefsCells, ReadersUseTheDefaultsOfUnsetCells) {
  ViewerPrefs prefs;
  // Nothing has been stored yet, so these are the defaults, and reading them does not need a
  // setter to have run.
  EXPECT_EQ(prefs.max_fps(), 30u);
  EXPECT_EQ(prefs.max_monitors(), 1u);
  EXPECT_EQ(prefs.present_mode(), PresentMode::Vsync);
  EXPECT_TRUE(prefs.is_on(Pref::FullResolution));
  EXPECT_TRUE(prefs.is_on(Pref::MuteUnfocused));
  EXPECT_FALSE(prefs.is_on(Pref::TenBit));
  // 9 is stored as it is, and max_monitors() brings it down to 4.
  prefs.store(Pref::MaxMonitors, 9);  // only the setters check ranges; readers still cap
  EXPECT_EQ(prefs.max_monitors(), 4u);
  // This preference is on while unset, so off has to be stored as a value of its own.
  prefs.store(Pref::FullResolution, kCellOff);
  EXPECT_FALSE(prefs.is_on(Pref::FullResolution));
}

}  // namespace
}  // namespace tavren::client
