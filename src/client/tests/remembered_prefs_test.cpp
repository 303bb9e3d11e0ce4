/*
 * Checks how a viewer's preferences are put together from flags, the environment and the saved
 * settings file, and how menu choices are written back. The fixture points the settings folder at
 * a temporary directory and runs lock waits on a manual clock. A typical test writes JSON, calls
 * load for a destination key, then looks at the preference cells, the captured log or the file
 * read again. Flags and pins have to be set before the load, since the load fills in what they
 * left open.
 */
#include "client/remembered_prefs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "client/pref_setters.hpp"
#include "client_settings/settings_file.hpp"
#include "client_settings/settings_lock.hpp"
#include "env/log.hpp"
#include "platform/clock.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::client {
namespace {

namespace cs = client_settings;
namespace fs = std::filesystem;
using protocol::VideoCodec;
using tavren::testing::IsOk;

// Waiting for a busy lock moves the manual clock, so that it takes no real time; in steps of
// a quarter second at least, since each look at the lock is a dozen file operations (slow
// under Wine) and twenty looks tell as much as a thousand.
class ClockSleeper final : public cs::Sleeper {
 public:
  explicit ClockSleeper(platform::ManualClock& clock) : clock_(clock) {}
  // The method can be const because it changes the clock through a reference and not the sleeper
  // itself. A wait of 10 ms moves the clock by 250 ms, and one of 400 ms by 400 ms.
  void sleep_for(std::chrono::milliseconds length) const override {
    clock_.advance(std::max(length, std::chrono::milliseconds(250)));
  }

 private:
  platform::ManualClock& clock_;
};

class RememberedPrefsTest : public ::testing::Test {
 protected:
  // With APPDATA set to the temporary folder, the settings live in tavren/client.json below it,
  // where write_settings puts them. The codec variables are removed so that the machine running
  // the tests cannot influence the codec. Files carry real times, so the manual clock starts at
  // the real time too.
  RememberedPrefsTest() {
    env_.set("APPDATA", dir_.path().string());
    env_.unset("TAVREN_CLIENT_CODEC").unset("VESK_CLIENT_CODEC");
    clock_.set_wall(std::chrono::system_clock::now());
  }

  void write_settings(std::string_view json) { dir_.write("tavren/client.json", json); }
  cs::Settings settings() const { return cs::load_client_settings(); }
  // Works on the fixture's shared preferences, so calling it twice plays a first and a later
  // connection attempt of one viewer.
  void load(std::string_view key) { load_viewer_prefs(prefs_, codecs_, key, fake_time()); }
  // Pairs the real file operations with the manual clock and its sleeper, so locking and saving
  // are exercised for real while waiting costs no time.
  cs::SettingsEnv fake_time() { return {cs::real_settings_files(), clock_, sleeper_}; }

  // The lock that another viewer holds while the test runs: its file and its OS lock, so that
  // no wait takes it over, however old the file grows by the test's clock.
  void hold_lock_elsewhere() {
    auto held = cs::lock_client_settings(dir_ / "tavren/client.json");
    // A failed assertion here leaves this helper alone and not the calling test.
    ASSERT_THAT(held, IsOk());
    // Moving the lock into the fixture keeps it held after this helper returns, until the test
    // ends.
    held_elsewhere_.emplace(std::move(held).value());
  }

  // Gives nullopt unless the message was logged exactly once, so a comparison with a text also
  // proves that the message was not repeated.
  std::optional<std::string> logged(std::string_view message, std::string_view field) const {
    const auto events = capture_.with_message(message);
    if (events.size() != 1) return std::nullopt;
    return events[0].field(field);
  }

  tavren::testing::TempDir dir_;
  tavren::testing::ScopedEnv env_;
  std::optional<cs::SettingsLock> held_elsewhere_;  // released before its folder goes
  log::Capture capture_;
  platform::ManualClock clock_;
  ClockSleeper sleeper_{clock_};
  ViewerPrefs prefs_;
  CodecPreference codecs_;
};

// Which source wins for the frame-rate cap: flag > environment > destination >
// installation-wide > default. The environment fills the cell exactly as a flag does.
TEST_F(RememberedPrefsTest, PrecedenceOfTheFrameRateCap) {
  struct Case {
    std::optional<uint32_t> flag;
    std::string file;
    uint32_t expected;
  };
  // Each row takes away the source that won the row before: 60 from the flag, 45 from the
  // destination, 20 from the installation because only another destination is listed, then the
  // default 30. A file that cannot be parsed also ends at 30.
  const std::vector<Case> cases{
      {60, R"({"max_fps":20,"destinations":{"h":{"max_fps":45}}})", 60},
      {{}, R"({"max_fps":20,"destinations":{"h":{"max_fps":45}}})", 45},
      {{}, R"({"max_fps":20,"destinations":{"other":{"max_fps":45}}})", 20},
      {{}, R"({"destinations":{"h":{"ten_bit":true}}})", 30},
      {{}, "not json", 30},
  };
  for (const Case& c : cases) {
    ViewerPrefs prefs;
    if (c.flag) {
      ASSERT_THAT(set_max_fps_flag(prefs, *c.flag), IsOk());
    }
    // The order matters: the flag fills the cell, the pin is recorded, and only then does the load
    // bring in saved values.
    record_fps_pinned(prefs);
    write_settings(c.file);
    load_viewer_prefs(prefs, codecs_, "h", fake_time());
    EXPECT_EQ(prefs.max_fps(), c.expected) << c.file;
  }
}

TEST_F(RememberedPrefsTest, PinnedCapIsNeverReplacedAtLaterAttempts) {
  ASSERT_THAT(set_max_fps_flag(prefs_, 60), IsOk());
  record_fps_pinned(prefs_);
  write_settings(R"({"destinations":{"h":{"max_fps":45}}})");
  // The second load shows that the pin outlasts the first attempt: the saved 45 does not replace
  // 60 either time.
  load("h");
  load("h");
  EXPECT_EQ(prefs_.max_fps(), 60u);
}

TEST_F(RememberedPrefsTest, OutOfRangeSavedValuesAreWarnedAndIgnored) {
  // Values outside the range are dropped and not clamped: 500 does not become 240 and 7 does not
  // become 4, so the defaults 30 and 1 remain. Each value gets a warning of its own.
  write_settings(R"({"destinations":{"h":{"max_fps":500,"max_monitors":7}}})");
  load("h");
  EXPECT_EQ(prefs_.max_fps(), 30u);
  EXPECT_EQ(prefs_.max_monitors(), 1u);
  EXPECT_EQ(logged("ignoring an out-of-range saved frame-rate cap", "error"),
            "--max-fps 500 is out of range (1..=240)");
  EXPECT_EQ(logged("ignoring an out-of-range saved screen count", "error"),
            "--max-monitors 7 is out of range (1..=4)");
}

TEST_F(RememberedPrefsTest, ScreenCountNamesItsSource) {
  struct Case {
    bool flag;
    std::string file;
    std::string screens;
    std::string source;
  };
  // The first row's 3 comes from the flag set in the loop, which beats the file's 2. Each later
  // row falls back one source further.
  const std::vector<Case> cases{
      {true, R"({"max_monitors":2})", "3", "a flag or the environment"},
      {false, R"({"max_monitors":2,"destinations":{"h":{"max_monitors":4}}})", "4",
       "remembered for this machine"},
      {false, R"({"max_monitors":2})", "2", "this installation's setting"},
      {false, R"({})", "1", "the built-in default"},
  };
  for (const Case& c : cases) {
    ViewerPrefs prefs;
    if (c.flag) {
      ASSERT_THAT(set_max_monitors_flag(prefs, 3), IsOk());
    }
    write_settings(c.file);
    // Without this, events from earlier rows would be counted too and the check for exactly one
    // would fail from the second row on.
    capture_.clear();
    load_viewer_prefs(prefs, codecs_, "h", fake_time());
    const auto events = capture_.with_message("client: how many of the host's screens to ask for");
    ASSERT_EQ(events.size(), 1u) << c.file;
    EXPECT_EQ(events[0].target, "vesk_client::viewer_prefs");
    EXPECT_EQ(events[0].field("host"), "h");
    EXPECT_EQ(events[0].field("screens"), c.screens) << c.file;
    EXPECT_EQ(events[0].field("source"), c.source) << c.file;
  }
}

TEST_F(RememberedPrefsTest, BooleansComeFromTheDestinationThenTheInstallation) {
  // Each switch covers another case: ten_bit is set for the installation alone, reduce_color and
  // mute_unfocused are true there but false for the destination, and fps_in_title is true for the
  // destination but pinned off. A switch named nowhere must stay unset, which is not the same as
  // off.
  write_settings(
      R"({"ten_bit":true,"reduce_color":true,"mute_unfocused":true,
          "destinations":{"h":{"reduce_color":false,"mute_unfocused":false,"fps_in_title":true}}})");
  prefs_.store(Pref::FpsInTitle, kCellOff);  // set by the environment: pinned
  load("h");
  EXPECT_TRUE(prefs_.is_on(Pref::TenBit));
  EXPECT_FALSE(prefs_.is_on(Pref::ReduceColor));
  EXPECT_FALSE(prefs_.is_on(Pref::MuteUnfocused));
  EXPECT_FALSE(prefs_.is_on(Pref::FpsInTitle));
  EXPECT_EQ(prefs_.cell(Pref::SwapCtrlMeta), kCellUnset);
}

TEST_F(RememberedPrefsTest, RememberedCodecIsCheckedAndNamed) {
  struct Case {
    std::string codec;
    std::optional<VideoCodec> remembered;
    std::string message;  // what is said about it; empty: nothing
  };
  // The name is matched with its case, so "Auto" is unknown while " auto " with spaces is accepted
  // quietly. A known codec that the client cannot decode gets a different message from an unknown
  // one.
  const std::vector<Case> cases{
      {"vp8", VideoCodec::Vp8, "client: codec pinned for this machine"},
      {" auto ", {}, ""},
      {"", {}, ""},
      {"Auto", {}, "the remembered codec name is not recognized; negotiating instead"},
      {"hevc", {}, "the remembered codec is not one this client can decode; negotiating instead"},
  };
  for (const Case& c : cases) {
    write_settings(R"({"destinations":{"h":{"codec":")" + c.codec + R"("}}})");
    // Puts another codec in place first, so that a row expecting none proves that the load cleared
    // the old value and did not merely leave it empty.
    ASSERT_THAT(codecs_.check_remembered(VideoCodec::Av1), IsOk());
    capture_.clear();
    load("h");
    EXPECT_EQ(codecs_.remembered(), c.remembered) << c.codec;
    if (!c.message.empty()) {
      EXPECT_EQ(logged(c.message, "host"), "h") << c.codec;
    }
  }
}

TEST_F(RememberedPrefsTest, RecordsTheDestinationsUseAndKeepsTheFirstKey) {
  write_settings(R"({})");
  load("first");
  load("second");
  // The first key stays the one this viewer belongs to, although the later load still records the
  // use of its own destination.
  EXPECT_EQ(prefs_.destination_key(), "first");
  const cs::Settings s = settings();
  ASSERT_TRUE(s.destinations.contains("first"));
  // The times can be compared exactly because the manual clock moves only when something waits for
  // the lock, and here nobody holds it.
  EXPECT_EQ(s.destinations.at("first").last_used_unix_ms, platform::unix_millis(clock_.wall_now()));
  EXPECT_TRUE(s.destinations.contains("second"));
}

TEST_F(RememberedPrefsTest, HeldLockStillLoadsAndReportsTheUseAtDebug) {
  write_settings(R"({"destinations":{"h":{"max_fps":45}}})");
  // Reading needs no lock, so the saved cap still arrives. Only recording the use has to give up,
  // which leaves the stored time at 0.
  hold_lock_elsewhere();
  load("h");
  EXPECT_EQ(prefs_.max_fps(), 45u);
  EXPECT_EQ(logged("could not record this destination's last use", "error"),
            "another client holds the settings lock");
  EXPECT_EQ(settings().destinations.at("h").last_used_unix_ms, 0u);
}

TEST_F(RememberedPrefsTest, MenuChoiceBeforeAnyAttemptIsSavedInstallationWide) {
  // No load has happened, so there is no destination key and the choices go to the top level of
  // the file.
  PrefSetters setters(prefs_, fake_time());
  ASSERT_THAT(setters.set_frame_rate_cap(60), IsOk());
  setters.set_ten_bit(true);
  EXPECT_EQ(settings().max_fps, 60u);
  EXPECT_EQ(settings().ten_bit, true);
  EXPECT_TRUE(settings().destinations.empty());
}

TEST_F(RememberedPrefsTest, MenuChoiceAfterAnAttemptIsSavedForThatDestination) {
  write_settings(R"({})");
  load("h");
  // The load before this gave the preferences the key "h", and the setters save under it. The
  // installation-wide value stays unset.
  PrefSetters setters(prefs_, fake_time());
  ASSERT_THAT(setters.set_screen_count(2), IsOk());
  setters.set_unfocused_audio(false);
  const cs::Settings s = settings();
  EXPECT_EQ(s.destinations.at("h").max_monitors, 2u);
  EXPECT_EQ(s.destinations.at("h").mute_unfocused, false);
  EXPECT_EQ(s.max_monitors, std::nullopt);
  EXPECT_EQ(prefs_.max_monitors(), 2u);
}

TEST_F(RememberedPrefsTest, MenuNumbersOutOfRangeChangeAndSaveNothing) {
  PrefSetters setters(prefs_, fake_time());
  // 0 lies just below the range 1..=240 and 5 just above 1..=4. A refused number must neither
  // touch the cell nor create the file.
  EXPECT_FALSE(setters.set_frame_rate_cap(0).ok());
  EXPECT_FALSE(setters.set_screen_count(5).ok());
  EXPECT_EQ(prefs_.cell(Pref::MaxFps), kCellUnset);
  EXPECT_FALSE(fs::exists(dir_ / "tavren/client.json"));
}

TEST_F(RememberedPrefsTest, MenuChoiceThatCannotBeSavedStillApplies) {
  // With the lock taken, each save runs out of waiting time on the manual clock. The choice must
  // take effect in the preferences anyway, and each failure is logged under its own message.
  hold_lock_elsewhere();
  PrefSetters setters(prefs_, fake_time());
  setters.set_swap_ctrl_meta(true);
  ASSERT_THAT(setters.set_frame_rate_cap(45), IsOk());
  EXPECT_TRUE(prefs_.is_on(Pref::SwapCtrlMeta));
  EXPECT_EQ(prefs_.max_fps(), 45u);
  EXPECT_EQ(logged("the Ctrl and Command choice applies now but could not be saved", "error"),
            "another client holds the settings lock");
  EXPECT_EQ(logged("the frame-rate choice applies now but could not be saved", "error"),
            "another client holds the settings lock");
}

TEST_F(RememberedPrefsTest, TwoViewersKeepSeparateDestinations) {
  write_settings(R"({})");
  ViewerPrefs other;
  load("a");
  load_viewer_prefs(other, codecs_, "b", fake_time());
  // Both viewers loaded before either saved. The second save must therefore start from the file as
  // it is now: writing back what its viewer had loaded would lose the choice just stored for "a".
  PrefSetters(prefs_, fake_time()).set_reduce_color(true);
  PrefSetters(other, fake_time()).set_reduce_color(false);
  const cs::Settings s = settings();
  EXPECT_EQ(s.destinations.at("a").reduce_color, true);
  EXPECT_EQ(s.destinations.at("b").reduce_color, false);
}

}  // namespace
}  // namespace tavren::client
