/*
 * Tests session log files from the choice of folder to the pruning of old ones. Plain tests cover
 * the folder, the file name and the sequence; the OpenSessionLog fixture runs whole opens in a
 * temporary folder with its clock set to one fixed second. Time and process id being equal, only
 * the sequence number tells apart two files opened in one test, and the expected names rest on
 * that.
 */
#include "env/session_log.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/native_path.hpp"
#include "platform/process.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::env {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A value is matched against the off words trimmed and without regard to case, and one that is
// blank after trimming also means off. Anything else is the folder exactly as given: "  /var/log/x
// " keeps its blanks, and "1" and "yes" are folder names, not switches. The fallback applies only
// when the value is unset.
TEST(ChooseLogDir, OffWordsDefaultsAndDirectories) {
  const std::optional<std::filesystem::path> fallback = "/home/u/.local/state/tavren/logs";
  // Values and expected folders in the system's own text (WTF-8 on Windows).
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"off", std::nullopt},
      {"OFF", std::nullopt},
      {"False", std::nullopt},
      {"0", std::nullopt},
      {" no ", std::nullopt},
      {"\t \xe2\x80\x83", std::nullopt},  // tab, blank, em space
      {"", std::nullopt},
      {"1", "1"},
      {"yes", "yes"},
      {"offf", "offf"},
      {"  /var/log/x  ", "  /var/log/x  "},
      {"/tmp/caf\xc3\xa9 \xf0\x9f\x98\x80", "/tmp/caf\xc3\xa9 \xf0\x9f\x98\x80"},
#ifndef _WIN32
      {"/tmp/caf\xe9", "/tmp/caf\xe9"},  // bytes that are no text stay as they are
#endif
  };
  for (const auto& c : cases) {
    const auto chosen = choose_log_dir(c.value, fallback);
    ASSERT_EQ(chosen.has_value(), c.expected.has_value()) << c.value.value_or("(unset)");
    if (chosen) {
      // Compared as native text, so a path whose bytes were changed on the way would fail.
      EXPECT_EQ(platform::native_of_path(*chosen), *c.expected) << *c.value;
    }
  }
  EXPECT_EQ(choose_log_dir(std::nullopt, fallback), fallback);
  EXPECT_EQ(choose_log_dir(std::nullopt, std::nullopt), std::nullopt);
}

TEST(DefaultLogDir, UnderTheLocalApplicationDataFolder) {
  ScopedEnv env;
  env.set("LOCALAPPDATA", "/users/a/Local");
  EXPECT_EQ(default_log_dir(), std::filesystem::path("/users/a/Local/tavren/logs"));
#ifndef _WIN32  // Windows has its known folder where the variable is unset
  env.unset("LOCALAPPDATA").unset("XDG_STATE_HOME").unset("HOME");
  EXPECT_EQ(default_log_dir(), std::nullopt);
#endif
}

TEST(SessionLogName, TimeProcessAndSequence) {
  EXPECT_EQ(session_log_name("session-", 1735787045, 4242, 0),
            "session-20250102T030405Z-4242-0.log");
  EXPECT_EQ(session_log_name("viewer-", 0, 1, 17), "viewer-19700101T000000Z-1-17.log");
  // 951825600 falls on 29 February 2000, a leap day that exists only because the year divides by
  // 400.
  EXPECT_EQ(session_log_name("s-", 951825600, 7, 3), "s-20000229T120000Z-7-3.log");
}

class OpenSessionLog : public ::testing::Test {
 protected:
  OpenSessionLog() { clock_.set_wall(std::chrono::system_clock::from_time_t(1735787045)); }

  TempDir dir_;
  platform::ManualClock clock_;
  // The fixture's own sequence, so numbers start at 0 in each test whatever the process-wide one
  // has reached.
  LogSequence sequence_;
};

TEST_F(OpenSessionLog, CreatesTheDirectoryAndNumbersFiles) {
  // None of these three folders exists yet, so the open has to create the whole chain.
  const auto logs = dir_ / "Local" / "tavren" / "logs";
  auto first = open_session_log(logs, "session-", clock_, sequence_);
  ASSERT_THAT(first, ::tavren::testing::IsOk());
  const std::string pid = fmt::format("{}", platform::process_id());
  EXPECT_EQ(first->path, logs / ("session-20250102T030405Z-" + pid + "-0.log"));
  ASSERT_TRUE(first->file.write_all("hello\n").ok());

  auto second = open_session_log(logs, "session-", clock_, sequence_);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->path, logs / ("session-20250102T030405Z-" + pid + "-1.log"));
  // Read after the second open, to show that it neither emptied nor replaced the first file.
  EXPECT_EQ(testing::read_whole_file(first->path), "hello\n");
}

TEST_F(OpenSessionLog, NeverReusesAName) {
  const std::string pid = fmt::format("{}", platform::process_id());
  // Takes the very name the first open will choose: same second, same process id, sequence 0.
  dir_.write("session-20250102T030405Z-" + pid + "-0.log", "earlier run\n");
  auto taken = open_session_log(dir_.path(), "session-", clock_, sequence_);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(platform::io_error_kind(taken.error()), platform::IoErrorKind::AlreadyExists);
  EXPECT_EQ(testing::read_whole_file(dir_ / ("session-20250102T030405Z-" + pid + "-0.log")),
            "earlier run\n");
  // The number stays used: the next try gets a fresh name.
  EXPECT_TRUE(open_session_log(dir_.path(), "session-", clock_, sequence_).ok());
}

TEST_F(OpenSessionLog, FailsWhenTheDirectoryCannotBeMade) {
  // A plain file stands where the parent folder would have to be.
  dir_.write("blocked", "a file where a folder should be");
  auto opened = open_session_log(dir_ / "blocked" / "logs", "session-", clock_, sequence_);
  EXPECT_FALSE(opened.ok());
}

TEST_F(OpenSessionLog, PrunesTheOldestBeyondNineteen) {
  // The names sort in the order of i: i / 10 gives the last digit of the date and 100 + i keeps
  // the process part at three digits. So i = 0 is session-20240100T000000Z-100-0.log and i = 24 is
  // session-20240102T000000Z-124-0.log.
  for (int i = 0; i < 25; ++i) {
    dir_.write(fmt::format("session-2024010{}T000000Z-{}-0.log", i / 10, 100 + i), "");
  }
  // These must neither be deleted nor counted: a different ending, a prefix in another case,
  // another prefix and, outside Windows, a name that is not valid UTF-8.
  dir_.write("session-old.txt", "");
  dir_.write("SESSION-x.log", "");
  dir_.write("viewer-20000101T000000Z-1-0.log", "");
#ifndef _WIN32  // a name that is no text is this machine's
  dir_.write("session-\xff.log", "");
#endif

  auto opened = open_session_log(dir_.path(), "session-", clock_, sequence_);
  ASSERT_TRUE(opened.ok());
  const auto names = names_in(dir_.path());
  // 25 files less the 19 kept means that the first 6 go, i = 0 to 5. The newly opened file then
  // makes 20, the count checked at the end.
  for (int i = 0; i < 6; ++i) {
    EXPECT_FALSE(
        names.contains(fmt::format("session-2024010{}T000000Z-{}-0.log", i / 10, 100 + i)));
  }
  for (int i = 6; i < 25; ++i) {
    EXPECT_TRUE(names.contains(fmt::format("session-2024010{}T000000Z-{}-0.log", i / 10, 100 + i)));
  }
  for (const char* untouched :
       {"session-old.txt", "SESSION-x.log", "viewer-20000101T000000Z-1-0.log",
#ifndef _WIN32
        "session-\xff.log"
#endif
       }) {
    EXPECT_TRUE(names.contains(untouched)) << untouched;
  }
  EXPECT_TRUE(names.contains(opened->path.filename().string()));
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.starts_with("session-2"); }),
            20);
}

TEST_F(OpenSessionLog, KeepsAllWhenFewerThanTheLimit) {
  // Ten is below the limit of 19, so all stay and the new file makes 11.
  for (int i = 0; i < 10; ++i)
    dir_.write(fmt::format("session-{:02}.log", i), "");
  ASSERT_TRUE(open_session_log(dir_.path(), "session-", clock_, sequence_).ok());
  EXPECT_EQ(names_in(dir_.path()).size(), 11u);
}

TEST(PruneOldLogs, QuietWhenTheDirectoryIsMissing) {
  TempDir dir;
  // The test passes if this returns: a missing folder must not throw.
  prune_old_logs(dir / "missing", "session-", 19);
  SUCCEED();
}

TEST(ProcessLogSequence, CountsUpAcrossCalls) {
  // Other tests in the process may have advanced this sequence already, so only the step of one is
  // checked; starting at 0 is checked on a fresh one.
  const uint32_t a = process_log_sequence().take();
  EXPECT_EQ(process_log_sequence().take(), a + 1);
  LogSequence fresh;
  EXPECT_EQ(fresh.take(), 0u);
}

}  // namespace
}  // namespace tavren::env
