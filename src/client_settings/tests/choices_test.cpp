/*
 * Tests how remembered viewer choices are looked up, set, pruned and saved. The first tests work
 * on a Settings value in memory; the SavedChoices tests go through the real file under a temporary
 * APPDATA and load it back. Times are small made-up numbers passed in by the caller, so the order
 * of use is exact and no clock is involved in it.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "client_settings/choices.hpp"
#include "client_settings/settings_file.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::client_settings {
namespace {

TEST(RememberedChoices, DestinationValueWinsOverTheInstallationWideOne) {
  Settings s;
  s.max_fps = 60;
  s.codec = "av1";
  s.destinations["Office"].max_fps = 30;
  s.destinations["Office"].codec = "hevc";
  // An entry that exists but holds no choices must fall back to the installation-wide value just
  // as a missing entry does.
  s.destinations["bare"] = Destination{};
  EXPECT_EQ(effective_max_fps(s, "Office"), 30u);
  EXPECT_EQ(effective_codec(s, "Office"), "hevc");
  EXPECT_EQ(effective_max_fps(s, "office"), 60u);  // keys are compared byte for byte
  EXPECT_EQ(effective_max_fps(s, "bare"), 60u);
  EXPECT_EQ(effective_codec(s, "missing"), "av1");
  EXPECT_FALSE(effective_ten_bit(s, "Office"));
  s.max_fps.reset();
  EXPECT_FALSE(effective_max_fps(s, "bare"));
}

// The three calls use times 100, 200 and 300, so the entry must end with 300 while each earlier
// choice survives the later calls.
TEST(RememberedChoices, SettersKeepOtherChoicesAndRecordTheUse) {
  Settings s;
  set_destination_max_fps(s, "d", 30, 100);
  set_destination_ten_bit(s, "d", true, 200);
  set_destination_max_monitors(s, "d", 2, 300);
  const auto& d = s.destinations.at("d");
  EXPECT_EQ(d.max_fps, 30u);
  EXPECT_EQ(d.ten_bit, true);
  EXPECT_EQ(d.max_monitors, 2);
  EXPECT_EQ(d.last_used_unix_ms, 300u);
  EXPECT_FALSE(s.ten_bit);

  touch_destination(s, "new", 400);
  EXPECT_EQ(s.destinations.at("new"), (Destination{{}, 400}));
}

TEST(RememberedChoices, PruningKeepsTheHundredMostRecentlyUsed) {
  Settings s;
  for (int i = 0; i < 100; ++i)
    s.destinations[fmt::format("k{:03}", i)].last_used_unix_ms = 1000 + i;
  // Writing to the map directly does not prune, so the count reaches 102. The touch below is what
  // drops the two oldest, both at time 5.
  s.destinations["b-tie"].last_used_unix_ms = 5;
  s.destinations["a-tie"].last_used_unix_ms = 5;
  ASSERT_EQ(s.destinations.size(), 102u);

  touch_destination(s, "k050", 9999);
  EXPECT_EQ(s.destinations.size(), 100u);
  EXPECT_FALSE(s.destinations.count("a-tie"));
  EXPECT_FALSE(s.destinations.count("b-tie"));

  s.destinations["never"] = Destination{};
  // k000 held the oldest real time, 1000. Its use brings it to 10000, and the entry without a time
  // is the one that goes.
  touch_destination(s, "k000", 10000);
  EXPECT_EQ(s.destinations.size(), 100u);
  EXPECT_FALSE(s.destinations.count("never"));
  EXPECT_TRUE(s.destinations.count("k000"));

  s.destinations["z"].last_used_unix_ms = 1001;  // ties with k001: the smaller key goes
  // With k000 now at 10000, the lowest time left is 1001, and 101 entries mean that exactly one
  // has to go.
  set_destination_ten_bit(s, "k002", true, 20000);
  EXPECT_FALSE(s.destinations.count("k001"));
  EXPECT_TRUE(s.destinations.count("z"));
}

class SavedChoices : public ::testing::Test {
 protected:
  // dir_ is declared before env_, so the directory exists before APPDATA names it and outlives
  // env_.
  SavedChoices() { env_.set("APPDATA", dir_.path().string()); }
  testing::TempDir dir_;
  testing::ScopedEnv env_;
};

// The file starts with 150 destinations, over the limit of 100, to show that loading and saves
// without a key leave them alone. The later use of d149 prunes: d000 to d049 go and d050 to d149
// stay.
TEST_F(SavedChoices, WithoutAKeyOnlyTheInstallationWideValueChanges) {
  std::string file = "{\"destinations\":{";
  for (int i = 0; i < 150; ++i) {
    file += fmt::format("{}\"d{:03}\":{{\"last_used_unix_ms\":{}}}", i ? "," : "", i, i + 1);
  }
  file += "},\"connections\":{\"c\":{\"id\":\"c\",\"portal\":\"p\"}}}";
  dir_.write("tavren/client.json", file);
  auto before = load_client_settings();

  ASSERT_TRUE(save_destination_max_fps(std::nullopt, 60, 5000));
  ASSERT_TRUE(save_destination_mute_unfocused(std::nullopt, true, 5000));
  auto after = load_client_settings();
  EXPECT_EQ(after.max_fps, 60u);
  EXPECT_EQ(after.mute_unfocused, true);
  EXPECT_EQ(after.destinations, before.destinations);
  EXPECT_EQ(after.connections, before.connections);

  ASSERT_TRUE(save_destination_use("d149", 6000));
  after = load_client_settings();
  EXPECT_EQ(after.destinations.size(), 100u);
  EXPECT_FALSE(after.destinations.count("d049"));
  EXPECT_TRUE(after.destinations.count("d050"));
  EXPECT_EQ(after.destinations.at("d149").last_used_unix_ms, 6000u);
}

// Each save has its own time from 1 to 9, so the final 9 shows that the last one was recorded.
// Some choices are saved as false, which must come back as a stored false and not as unset.
TEST_F(SavedChoices, EachSaveSetsItsOwnChoiceForTheDestination) {
  ASSERT_TRUE(save_destination_max_fps("d", 30, 1));
  ASSERT_TRUE(save_destination_max_monitors("d", 3, 2));
  ASSERT_TRUE(save_destination_ten_bit("d", true, 3));
  ASSERT_TRUE(save_destination_fps_in_title("d", true, 4));
  ASSERT_TRUE(save_destination_reduce_color("d", false, 5));
  ASSERT_TRUE(save_destination_mute_unfocused("d", true, 6));
  ASSERT_TRUE(save_destination_swap_ctrl_meta("d", false, 7));
  ASSERT_TRUE(save_destination_full_resolution("d", true, 8));
  ASSERT_TRUE(save_destination_throttle_unfocused("d", false, 9));
  auto s = load_client_settings();
  Destination expected;
  expected.max_fps = 30;
  expected.max_monitors = 3;
  expected.ten_bit = true;
  expected.fps_in_title = true;
  expected.reduce_color = false;
  expected.mute_unfocused = true;
  expected.swap_ctrl_meta = false;
  expected.full_resolution = true;
  expected.throttle_unfocused = false;
  expected.last_used_unix_ms = 9;
  EXPECT_EQ(s.destinations.at("d"), expected);
  // Compares just the part of Settings that holds the installation-wide choices; saves for a
  // destination must leave all of it unset.
  EXPECT_EQ(static_cast<const ViewerChoices&>(s), ViewerChoices{});
}

}  // namespace
}  // namespace tavren::client_settings
