/*
 * Tests the updates that the launcher makes to the settings file: the settings page, saved
 * connections, learned hosts and destination choices. Most tests seed a file in a private APPDATA,
 * call one of the save functions and compare what loads back, including the parts that should not
 * have moved. The last test starts several launcher and viewer processes on one file and works out
 * from their arguments what must be left at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "client_settings/codec_display_name.hpp"
#include "client_settings/connections.hpp"
#include "client_settings/launcher_updates.hpp"
#include "client_settings/settings_file.hpp"
#include "client_settings/settings_json.hpp"
#include "client_settings/settings_update.hpp"
#include "env/log.hpp"
#include "platform/files.hpp"
#include "support/child_process.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::client_settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::IsOk;
using testing::read_whole_file;

// A private APPDATA; `seed` writes the current file as another program left it.
class LauncherUpdates : public ::testing::Test {
 protected:
  LauncherUpdates() {
    env_.set("APPDATA", dir_.path().string());
    current_ = dir_ / "tavren/client.json";
  }

  // Goes through the real locked update but ignores what the file held, so each call is a full
  // reset. A failed assertion here returns from seed alone; the calling test runs on, already
  // marked as failed.
  void seed(const Settings& s) {
    ASSERT_THAT(update_client_settings([&](Settings& file) { file = s; }), IsOk());
  }

  testing::TempDir dir_;
  testing::ScopedEnv env_;
  fs::path current_;
  log::Capture capture_;
};

// Each pair is the value now followed by the value when the page opened. Equal halves mean that
// the user left the field alone, so saving this page must write none of them.
SessionDefaultsPatch unchanged_page() {
  return SessionDefaultsPatch{{60, 60},
                              {false, false},
                              {true, true},
                              {false, false},
                              {true, true},
                              {1, 1},
                              {std::nullopt, std::nullopt}};
}

// The seeded file disagrees with the page on ten_bit, codec, mute_unfocused and max_monitors. A
// page that saved every field would, for example, put ten_bit back to false, and the "nothing"
// case would catch it.
TEST_F(LauncherUpdates, SettingsPageWritesOnlyWhatTheUserChanged) {
  Settings viewer_saved;
  viewer_saved.ten_bit = true;  // by a viewer while the page was open
  viewer_saved.codec = "av1";
  viewer_saved.mute_unfocused = true;
  viewer_saved.max_monitors = 3;

  struct Case {
    const char* name;
    void (*edit)(SessionDefaultsPatch&);
    void (*expect)(Settings&);
  };
  const Case cases[] = {
      {"nothing", [](SessionDefaultsPatch&) {}, [](Settings&) {}},
      {"frame rate", [](SessionDefaultsPatch& p) { p.frame_rate.now = 120; },
       [](Settings& s) { s.max_fps = 120; }},
      {"sound in the background on",
       [](SessionDefaultsPatch& p) {
         // The page asks whether sound plays while the file stores whether it is muted, so the
         // value is inverted: playing true is saved as mute_unfocused false. Both halves are set
         // because the unchanged page already has true now, and true against true would be no
         // change.
         p.play_sound_in_background = {true, false};
       },
       [](Settings& s) { s.mute_unfocused = false; }},
      {"sound in the background off",
       [](SessionDefaultsPatch& p) { p.play_sound_in_background.now = false; },
       [](Settings& s) { s.mute_unfocused = true; }},
      {"codec back to automatic",
       [](SessionDefaultsPatch& p) {
         // An empty value now with "av1" before is a real change to automatic, so the stored codec
         // has to be cleared and not merely skipped.
         p.video_codec = {{}, "av1"};
       },
       [](Settings& s) { s.codec.reset(); }},
      {"codec from automatic",
       [](SessionDefaultsPatch& p) {
         p.video_codec = {"hevc", {}};
       },
       [](Settings& s) { s.codec = "hevc"; }},
      {"the rest",
       [](SessionDefaultsPatch& p) {
         // Both halves again: the unchanged page has false now, so the old half must be true for
         // false to count as a choice. It then overrides the true that the viewer saved.
         p.ten_bit = {false, true};
         p.reduce_colour_detail.now = true;
         p.slow_down_in_background.now = false;
         p.screens.now = 2;
       },
       [](Settings& s) {
         s.ten_bit = false;
         s.reduce_color = true;
         s.throttle_unfocused = false;
         s.max_monitors = 2;
       }},
  };
  for (const Case& c : cases) {
    // Seeding again for every case keeps one case's edit from showing up in the next one's
    // expected contents.
    seed(viewer_saved);
    SessionDefaultsPatch page = unchanged_page();
    c.edit(page);
    ASSERT_THAT(save_session_defaults(page), IsOk()) << c.name;
    Settings expected = viewer_saved;
    c.expect(expected);
    EXPECT_EQ(load_client_settings(), expected) << c.name;
  }
}

TEST_F(LauncherUpdates, ConnectionsAreFiledUnderNewOrGivenIds) {
  // An id of blanks and an empty id both count as no id, so each of these two connections is given
  // a new one.
  ASSERT_THAT(save_connection({"   ", "Office", "", "", "desk", "https://p", "h1", 5}), IsOk());
  ASSERT_THAT(save_connection({"", "Home", "", "", "desk2", {}, {}, 0}), IsOk());
  auto saved = load_client_settings().connections;
  ASSERT_EQ(saved.size(), 2u);
  // Two lower-case hexadecimal numbers without leading zeros. The first comes from the clock and
  // cannot be zero with the real one; the second may be a lone 0.
  const std::regex id_form("c-[1-9a-f][0-9a-f]*-(0|[1-9a-f][0-9a-f]*)");
  for (const auto& [id, c] : saved) {
    EXPECT_TRUE(std::regex_match(id, id_form)) << id;
    EXPECT_EQ(c.id, id);
  }
  // The map is ordered by id, and the ids are not known in advance, so the Office entry is found
  // by its name among the two.
  const std::string office =
      saved.begin()->second.name == "Office" ? saved.begin()->first : saved.rbegin()->first;

  // Saving under that id replaces the connection whole, optional fields included.
  ASSERT_THAT(save_connection({office, "Office 2", "b", "t", "d", {}, {}, 9}), IsOk());
  saved = load_client_settings().connections;
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved.at(office), (Connection{office, "Office 2", "b", "t", "d", {}, {}, 9}));
}

// With the clock frozen the time part is the same in all 2000 ids, so the other part alone has to
// keep them apart across the four threads.
TEST_F(LauncherUpdates, IdsMadeTogetherOnManyThreadsAllDiffer) {
  platform::ManualClock frozen;  // every id in the same nanosecond
  std::vector<std::vector<std::string>> made(4);
  std::vector<std::thread> threads;
  for (auto& ids : made) {
    // Each thread appends to its own vector, so they need no lock. The outer vector has its four
    // elements from the start and does not grow, which keeps the references valid.
    threads.emplace_back([&ids, &frozen] {
      for (int i = 0; i < 500; ++i)
        ids.push_back(make_connection_id(frozen));
    });
  }
  for (auto& t : threads)
    t.join();
  std::vector<std::string> all;
  for (const auto& ids : made)
    all.insert(all.end(), ids.begin(), ids.end());
  std::sort(all.begin(), all.end());
  // Sorting puts equal ids side by side, so finding no equal neighbours means that there are no
  // duplicates at all.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_TRUE(all.front().starts_with("c-0-"));
}

TEST_F(LauncherUpdates, UsesAndForgettingTouchOnlyTheNamedConnection) {
  Settings s;
  s.connections["a"] = {"a", "A", "", "", "", {}, {}, 1};
  s.connections["b"] = {"b", "B", "", "", "", {}, {}, 1};
  seed(s);
  ASSERT_THAT(save_entry_last_used("a", 50), IsOk());
  // "A" is the name of connection "a" and not its id, and "missing" names nothing. Neither may
  // stop the ids around it from being updated or add an entry, hence the size of 2 below.
  ASSERT_THAT(save_entries_last_used({"b", "A", "missing", "a"}, 70), IsOk());
  auto now = load_client_settings();
  EXPECT_EQ(now.connections.at("a").last_used_unix_ms, 70u);
  EXPECT_EQ(now.connections.at("b").last_used_unix_ms, 70u);
  ASSERT_EQ(now.connections.size(), 2u);

  // An id that names nothing still rewrites the file, with the same contents.
  const std::string before = read_whole_file(current_);
  // The unary plus turns each lambda into a plain function pointer; without it the two would have
  // different types and could not share one list.
  for (const auto& update :
       {+[] { return save_entry_last_used("A", 90); }, +[] { return forget_connection("B"); }}) {
    // Setting the time far from the present makes a rewrite visible however coarse the file
    // system's time stamps are.
    fs::last_write_time(current_, fs::file_time_type{});
    ASSERT_THAT(update(), IsOk());
    EXPECT_NE(fs::last_write_time(current_), fs::file_time_type{});
    EXPECT_EQ(read_whole_file(current_), before);
  }

  ASSERT_THAT(forget_connection("a"), IsOk());
  now = load_client_settings();
  EXPECT_EQ(now.connections.count("a"), 0u);
  EXPECT_EQ(now.connections.count("b"), 1u);
  // Works on the loaded value alone and reports whether the id was there, so the second call for
  // the same id returns false.
  EXPECT_TRUE(remove_connection(now, "b"));
  EXPECT_FALSE(remove_connection(now, "b"));
}

TEST_F(LauncherUpdates, LearnedHostsAreRecordedAndLoggedForKnownEntries) {
  Settings s;
  s.connections["a"] = {"a", "A", "", "", "", {}, {}, 1};
  s.connections["b"] = {"b", "B", "", "", "", {}, "old-host", 1};
  seed(s);
  // Three cases in one call: "a" had no host, "nobody" is not a saved entry, and "b" learns the
  // host it already has. The unknown one is neither added nor logged, while the repeated one is
  // still logged, which makes two log lines.
  ASSERT_THAT(record_learned_host({{"a", "desk-1"}, {"nobody", "x"}, {"b", "old-host"}}), IsOk());
  const auto now = load_client_settings();
  EXPECT_EQ(now.connections.at("a").host_id, "desk-1");
  EXPECT_EQ(now.connections.at("b").host_id, "old-host");
  EXPECT_EQ(now.connections.size(), 2u);

  const auto logged = capture_.with_message("a saved entry learned which machine it reaches");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].target, "tavren::app");
  EXPECT_EQ(std::make_tuple(logged[0].field("connection"), logged[0].field("host"),
                            logged[0].field("was")),
            std::make_tuple("a", "desk-1", "none"));
  EXPECT_EQ(logged[1].field("was"), "old-host");
}

TEST_F(LauncherUpdates, DestinationUpdatesRecordTheUseAndKeepTheNewestHundred) {
  Settings s;
  // d000 and d001 share time 7 and the rest run from 102 to 199, so the first two to be pruned are
  // known.
  for (int i = 0; i < 100; ++i) {
    s.destinations[fmt::format("d{:03}", i)].last_used_unix_ms = i < 2 ? 7 : 100 + i;
  }
  s.destinations["d050"].codec = "vp8";
  seed(s);

  // The 101st goes in; of d000 and d001, equally old, the first by key goes out.
  ASSERT_THAT(save_destination_codec("new", "hevc", 1000), IsOk());
  auto now = load_client_settings();
  EXPECT_EQ(now.destinations.size(), 100u);
  EXPECT_EQ(now.destinations.count("d000"), 0u);
  EXPECT_EQ(now.destinations.count("d001"), 1u);
  Destination fresh;
  fresh.codec = "hevc";
  fresh.last_used_unix_ms = 1000;
  EXPECT_EQ(now.destinations.at("new"), fresh);

  // This is again one too many, and d001 at time 7 is now the oldest. The next update names d050,
  // which is already there, so nothing more has to go.
  ASSERT_THAT(save_destination_screens("other", 4, 1001), IsOk());
  ASSERT_THAT(save_destination_codec("d050", std::nullopt, 1002), IsOk());
  now = load_client_settings();
  EXPECT_EQ(now.destinations.size(), 100u);
  EXPECT_EQ(now.destinations.count("d001"), 0u);
  EXPECT_EQ(now.destinations.at("other").max_monitors, 4u);
  EXPECT_EQ(now.destinations.at("d050").codec, std::nullopt);
  // Clearing a codec counts as a use too: the time moves from 150 to 1002 even though a choice was
  // taken away.
  EXPECT_EQ(now.destinations.at("d050").last_used_unix_ms, 1002u);
}

// The match is exact, case included: "av1" becomes "AV1", but "Av1" and names that are not known
// come back unchanged.
TEST(CodecDisplayName, KnownNamesOnlyInTheirStoredForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"h264", "H.264"}, {"hevc", "HEVC"}, {"av1", "AV1"}, {"vp8", "VP8"}, {"mjpeg", "MJPEG"},
      {"H264", "H264"},  {"Av1", "Av1"},   {"rle", "rle"}, {"", ""},
  };
  for (const auto& [stored, shown] : cases)
    EXPECT_EQ(codec_display_name(stored), shown) << stored;
}

// Launchers and viewers, each a process of its own, change one file at once; a reader
// that never locks watches the file meanwhile.
TEST_F(LauncherUpdates, LaunchersAndViewersTogetherKeepEveryChange) {
  // The older file holds 95 destinations, so that the new ones push the oldest out.
  Settings older;
  older.reduce_color = true;
  older.connections["old"] = {"old", "Old", "", "", "", {}, {}, 0};
  // Time first and key second, so that sorting these tuples orders destinations by use and then by
  // key, as pruning does.
  std::vector<std::tuple<std::uint64_t, std::string>> every_destination;
  for (int i = 0; i < 95; ++i) {
    const std::string key = fmt::format("old-{:02}", i);
    older.destinations[key].last_used_unix_ms = 500 + i;
    every_destination.emplace_back(500 + i, key);
  }
  dir_.write("vesk/client.json", *format_client_settings(older));
  // Two launchers and two viewers, three rounds each and two destinations a round, give 24 new
  // destinations. With the 95 older ones that is 119, so the 19 oldest, old-00 to old-18, must go.
  constexpr int kEach = 2;
  constexpr int kRounds = 3;
  std::vector<testing::ChildProcess> programs;
  for (const char* role : {"launcher", "viewer"}) {
    for (int p = 0; p < kEach; ++p) {
      auto started = testing::ChildProcess::start(
          {TAVREN_LAUNCHER_UPDATER, role, std::to_string(p), std::to_string(kRounds)},
          dir_ / fmt::format("{}-{}.out", role, p));
      ASSERT_THAT(started, IsOk());
      programs.push_back(std::move(started).value());
    }
  }
  // The flag is atomic because both threads use it while they run. The two counters are plain
  // integers: the reader alone changes them, and they are read here after the join.
  std::atomic<bool> done{false};
  int torn_reads = 0;
  int reads_without_old = 0;
  std::thread reader([&] {
    while (!done) {
      auto bytes = platform::read_file(current_);
      std::this_thread::sleep_for(1ms);  // a reader's pace, not a wait: it samples the file
      if (!bytes.ok()) continue;         // not written yet
      auto parsed = parse_client_settings_json(*bytes);
      if (!parsed.ok()) {
        // Contents that do not parse would mean that the reader caught a file partly written
        // instead of renamed into place.
        ++torn_reads;
      } else if (!parsed->connections.count("old")) {
        // A valid file without "old" would mean that some update started from the defaults instead
        // of carrying the older file forward.
        ++reads_without_old;
      }
    }
  });
  // The helper exits with 0 only if every one of its updates succeeded. This is an EXPECT because
  // returning early would destroy the reader thread before its join, which ends the whole test
  // program.
  for (auto& program : programs)
    EXPECT_EQ(program.wait_for(60s), 0);
  done = true;
  reader.join();
  EXPECT_EQ(torn_reads, 0);
  EXPECT_EQ(reads_without_old, 0);

  const Settings now = load_client_settings();
  EXPECT_EQ(now.reduce_color, true);
  // The 48 was saved once by launcher 0 and the 10-bit choice below once by viewer 0, both in
  // their first round, so each had to survive the later writes of the other processes.
  EXPECT_EQ(now.max_fps, 48u);
  EXPECT_EQ(now.ten_bit, true);
  // One old connection and six new ones, 7 in all. The scratch connections must be gone again.
  EXPECT_EQ(now.connections.size(), 1u + kEach * kRounds);
  for (int p = 0; p < kEach; ++p) {
    for (int k = 0; k < kRounds; ++k) {
      const std::string id = fmt::format("L{}-{}", p, k);
      // Must match round_time in the helper program: process 1 in round 2 uses 1000021.
      const std::uint64_t t = 1'000'000 + k * 10 + p;
      ASSERT_EQ(now.connections.count(id), 1u) << id;
      EXPECT_EQ(now.connections.at(id).host_id, "host-" + id);
      EXPECT_EQ(now.connections.at(id).last_used_unix_ms, t);
      for (const char* suffix : {"-codec", "-screens"})
        every_destination.emplace_back(t, id + suffix);
      const std::string key = fmt::format("V{}-{}", p, k);
      every_destination.emplace_back(t, key);
      every_destination.emplace_back(t, key + "-used");
    }
  }
  // Sorting through reverse iterators leaves the newest first, with the larger key first among
  // equal times. Cutting at 100 therefore drops the same entries as pruning, whatever order the
  // processes ran in.
  std::sort(every_destination.rbegin(), every_destination.rend());
  every_destination.resize(100);
  ASSERT_EQ(now.destinations.size(), 100u);
  for (const auto& [t, key] : every_destination) {
    ASSERT_EQ(now.destinations.count(key), 1u) << key;
    const Destination& d = now.destinations.at(key);
    EXPECT_EQ(d.last_used_unix_ms, t) << key;
    if (key.ends_with("-codec")) {
      EXPECT_EQ(d.codec, "av1") << key;
    } else if (key.ends_with("-screens")) {
      EXPECT_EQ(d.max_monitors, 2u) << key;
    } else if (key.starts_with("V") && !key.ends_with("-used")) {
      EXPECT_EQ(d.ten_bit, true) << key;
    }
  }
  // Carrying forward copies the settings and leaves the older file where it was.
  EXPECT_TRUE(fs::exists(dir_ / "vesk/client.json"));
}

}  // namespace
}  // namespace tavren::client_settings
