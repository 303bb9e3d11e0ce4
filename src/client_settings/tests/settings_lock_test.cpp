/*
 * Exercises the lock file that serialises updates of client.json: who may hold it, when a waiter
 * may steal it, and what an update reports when it cannot get it or loses it. Most tests put a
 * lock file in place with a chosen age, run update_client_settings and then look at the status,
 * the captured warning and the files left behind. A manual clock stands in for long waits,
 * SettingsFiles subclasses inject failures, and threads and child processes provide real
 * contention. Together they fix two limits: a wait ends after five seconds, and a lock without a
 * live holder may be stolen once it is older than ten.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "client_settings/settings_file.hpp"
#include "client_settings/settings_lock.hpp"
#include "client_settings/settings_update.hpp"
#include "client_settings/tests/file_test_tools.hpp"
#include "env/log.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "support/child_process.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace tavren::client_settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasDetail;
using testing::HasError;
using testing::IsOk;

// Compared with the logged message as a whole, so rewording the warning in the lock code means
// changing it here too.
constexpr std::string_view kStealWarning =
    "stealing an abandoned settings lock; a client was probably killed";

using test_tools::ClockSleeper;

using test_tools::age;

class SettingsLockTest : public ::testing::Test {
 protected:
  // APPDATA points into the temporary directory, so updates made here and by the child processes
  // work on a private settings folder. The manual clock starts at the real time because a lock's
  // age is measured against file times that the file system sets.
  SettingsLockTest() {
    env_.set("APPDATA", dir_.path().string());
    lock_ = dir_ / "tavren/client.json.lock";
    clock_.set_wall(std::chrono::system_clock::now());
  }

  // Leaves a lock file whose last modification lies `ago` in the past (or the future).
  void leave_lock(std::chrono::seconds ago) {
    // Written directly and not through lock_client_settings, so no live holder stands behind the
    // file; its age alone decides whether it may be stolen.
    dir_.write("tavren/client.json.lock", "");
    age(lock_, ago);
  }

  // The real files with the manual clock, so that waiting takes no real time.
  SettingsEnv fake_time(const SettingsFiles& files = real_settings_files()) {
    return {files, clock_, sleeper_};
  }
  // The same with fewer looks at the lock: a look at an old lock takes a dozen file operations,
  // a thousand of them a minute under Wine, and twenty tell as much.
  SettingsEnv fake_time_coarse(const SettingsFiles& files = real_settings_files()) {
    return {files, clock_, coarse_sleeper_};
  }
  // Time passed on the manual clock since the fixture was built. It says nothing about tests that
  // run update_client_settings with its default environment.
  std::chrono::nanoseconds waited() const { return clock_.monotonic_now() - start_; }

  static void add(Settings& s, const std::string& id) { s.connections[id].id = id; }

  testing::TempDir dir_;
  testing::ScopedEnv env_;
  fs::path lock_;
  log::Capture capture_;
  // Declared before the sleepers and start_, which use it in their initialisers; members are
  // initialised in declaration order.
  platform::ManualClock clock_;
  ClockSleeper sleeper_{clock_};
  // Steps of 250 ms give the twenty looks within the five-second wait.
  ClockSleeper coarse_sleeper_{clock_, 250ms};
  const std::chrono::steady_clock::time_point start_ = clock_.monotonic_now();
};

TEST_F(SettingsLockTest, LockFileLivesAsLongAsTheLock) {
  {
    auto lock = lock_client_settings(dir_ / "tavren/client.json");
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->path(), lock_);
    EXPECT_TRUE(fs::exists(lock_));
    // Ownership moves with the object: neither the move nor the emptied source may delete the
    // file, and only the end of the scope, where the new owner dies, does.
    auto moved = std::move(*lock);
    EXPECT_TRUE(fs::exists(lock_));
  }
  EXPECT_FALSE(fs::exists(lock_));
}

TEST_F(SettingsLockTest, AbandonedLockIsStolenWithOneWarning) {
  // One second past the limit of ten, so the lock can be stolen at once and the real clock costs
  // no wait.
  leave_lock(11s);
  ASSERT_TRUE(update_client_settings([](Settings& s) { add(s, "a"); }));
  auto warnings = capture_.with_message(kStealWarning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(fs::path(*warnings[0].field("path")), lock_);
  EXPECT_FALSE(fs::exists(lock_));
}

TEST_F(SettingsLockTest, HeldLockEndsInTheBusyErrorAfterFiveSeconds) {
  // After the full wait this lock is 1 + 5 = 6 seconds old, still under ten, so it does not become
  // stealable before the deadline.
  leave_lock(1s);
  auto status = update_client_settings([](Settings& s) { add(s, "a"); }, fake_time());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().full(), "another client holds the settings lock");
  EXPECT_TRUE(status.error().is<LockBusy>());
  EXPECT_GE(waited(), 5s);
  // The waiter may overshoot its deadline, but by less than 5 ms.
  EXPECT_LT(waited(), 5s + 5ms);
  EXPECT_TRUE(capture_.with_message(kStealWarning).empty());
  EXPECT_FALSE(fs::exists(dir_ / "tavren/client.json"));
}

TEST_F(SettingsLockTest, FutureDatedLockIsNeverStolen) {
  // The age is negative and still about -3595 seconds when the wait ends, so it must not be taken
  // for a large one.
  leave_lock(-3600s);
  auto status = update_client_settings([](Settings& s) { add(s, "a"); }, fake_time_coarse());
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().is<LockBusy>());
  EXPECT_TRUE(fs::exists(lock_));
}

// Wine gives the aged file a time a second off.
#ifndef _WIN32
TEST_F(SettingsLockTest, LockThatAgesPastTenSecondsDuringTheWaitIsStolen) {
  // The lock passes ten seconds a little over two seconds into the wait, well before the deadline.
  // This needs the age to be judged afresh during the wait and not just at its start.
  leave_lock(8s);
  ASSERT_THAT(update_client_settings([](Settings& s) { add(s, "a"); }, fake_time()), IsOk());
  EXPECT_GT(waited(), 2s);
  EXPECT_LT(waited(), 3s);
  EXPECT_EQ(capture_.with_message(kStealWarning).size(), 1u);
}
#endif

TEST_F(SettingsLockTest, LiveHolderKeepsItsLockWhateverItsAge) {
  auto held = lock_client_settings(dir_ / "tavren/client.json");
  ASSERT_THAT(held, IsOk());
  // An hour is far past the limit, yet the holder is alive in this process. Age is therefore
  // necessary for a steal but not sufficient.
  age(lock_, 3600s);
  auto status = update_client_settings([](Settings& s) { add(s, "a"); }, fake_time_coarse());
  EXPECT_THAT(status, HasDetail<LockBusy>());
  EXPECT_TRUE(capture_.with_message(kStealWarning).empty());
  EXPECT_THAT(held->confirm_held(), IsOk());
  release_settings_lock(*held);
  EXPECT_FALSE(fs::exists(lock_));
}

TEST_F(SettingsLockTest, HolderWhoseLockWasTakenOverSavesNothingAndLeavesTheNewLock) {
  ASSERT_THAT(update_client_settings([](Settings& s) { add(s, "kept"); }), IsOk());
  const auto before = testing::read_whole_file(dir_ / "tavren/client.json");
  // What a client that judged the lock by its age alone would do meanwhile.
  auto status = update_client_settings([&](Settings& s) {
    add(s, "lost");
    ASSERT_THAT(platform::remove_file(lock_), IsOk());
    dir_.write("tavren/client.json.lock", "");
  });
  EXPECT_THAT(status, HasDetail<LockLost>());
  EXPECT_THAT(status, HasError("taken over by another client"));
  EXPECT_EQ(testing::read_whole_file(dir_ / "tavren/client.json"), before);
  // Releasing must not delete by path alone, since the file there now belongs to someone else.
  EXPECT_TRUE(fs::exists(lock_));
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir_ / "tavren"))
    left.push_back(entry.path().filename());
  EXPECT_EQ(left.size(), 2u);  // client.json and the other client's lock file
}

// Creating the lock file is refused as if access were denied.
class DeniedLockFiles : public SettingsFiles {
 public:
  // Refuses whatever path is asked for; the lock file is the first thing an update creates, so it
  // gets no further.
  Result<platform::File> create_new(const fs::path&) const override {
    return Error::with(platform::IoError{platform::IoErrorKind::PermissionDenied, 5},
                       "Access is denied.");
  }
};

TEST_F(SettingsLockTest, PermissionDeniedUntilTheDeadlineReturnsThatError) {
  DeniedLockFiles files;
  auto status = update_client_settings([](Settings& s) { add(s, "a"); }, fake_time(files));
  ASSERT_FALSE(status);
  // A refused creation is retried until the deadline like a held lock, but the caller then gets
  // the real cause instead of LockBusy.
  EXPECT_EQ(platform::io_error_kind(status.error()), platform::IoErrorKind::PermissionDenied);
  EXPECT_GE(waited(), 5s);
}

// A stale lock file that cannot be deleted.
class StuckLockFiles : public SettingsFiles {
 public:
  Status remove(const fs::path&) const override { return platform::os_error(EACCES); }
};

TEST_F(SettingsLockTest, UndeletableAbandonedLockEndsAtTheDeadline) {
  leave_lock(60s);
  StuckLockFiles files;
  auto status = update_client_settings([](Settings& s) { add(s, "a"); }, fake_time_coarse(files));
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().is<LockBusy>());
  // A failed removal must neither end the wait early nor prolong it: with 250 ms steps the
  // deadline is overshot by far less than a second.
  EXPECT_LT(waited(), 6s);
}

// Judges the lock file abandoned once although it was just created: what a waiter sees
// when another waiter stole and re-created the lock between its look and its steal.
class OutdatedLookFiles : public SettingsFiles {
 public:
  explicit OutdatedLookFiles(fs::path lock) : lock_(std::move(lock)) {}
  // Only the first successful look at the lock file is shifted back an hour; later looks see the
  // true time, as does a look at another path.
  Result<platform::FileInfo> info(const fs::path& path) const override {
    auto info = SettingsFiles::info(path);
    if (info && path == lock_ && !looked_) {
      looked_ = true;
      info->modified -= std::chrono::hours(1);
    }
    return info;
  }

 private:
  fs::path lock_;
  // Mutable because info is const in the base class but has to remember that the one false answer
  // was given.
  mutable bool looked_ = false;
};

TEST_F(SettingsLockTest, FreshLockMistakenForAnAbandonedOneIsKept) {
  auto held = lock_client_settings(dir_ / "tavren/client.json");
  ASSERT_TRUE(held);
  OutdatedLookFiles files(lock_);
  // One look that says "abandoned" must not be enough to delete the file; the lock has to be
  // judged again at the moment of the steal.
  auto status = update_client_settings([](Settings& s) { add(s, "a"); }, fake_time_coarse(files));
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().is<LockBusy>());
  EXPECT_TRUE(fs::exists(lock_));
  EXPECT_TRUE(capture_.with_message(kStealWarning).empty());
}

TEST_F(SettingsLockTest, ExactlyOneWaiterStealsAnAbandonedLock) {
  leave_lock(30s);
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes its own element and no mutex is needed;
  // the results are read after the joins.
  std::vector<std::string> failures(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto status = update_client_settings([&](Settings& s) { add(s, std::to_string(i)); });
      if (!status.ok()) failures[i] = status.error().full();
    });
  }
  for (auto& t : threads)
    t.join();
  for (int i = 0; i < kThreads; ++i)
    EXPECT_EQ(failures[i], "") << i;
  EXPECT_EQ(capture_.with_message(kStealWarning).size(), 1u);
  // Each thread adds its own id. Eight entries mean that each update read the file under the lock,
  // after the previous one had saved; a read made earlier would overwrite somebody's entry.
  EXPECT_EQ(load_client_settings().connections.size(), static_cast<std::size_t>(kThreads));
}

TEST_F(SettingsLockTest, ProcessesUpdatingTogetherLoseNoChange) {
  constexpr int kProcesses = 6;
  constexpr int kUpdates = 20;
  std::vector<testing::ChildProcess> updaters;
  // All updaters are started before the first is waited for, so that they compete. Update k of
  // process p adds the id "p-k" with its numbers, for 6 * 20 = 120 distinct ids.
  for (int p = 0; p < kProcesses; ++p) {
    auto updater = testing::ChildProcess::start(
        {TAVREN_SETTINGS_UPDATER, fmt::format("p{}", p), std::to_string(kUpdates)});
    ASSERT_THAT(updater, IsOk());
    updaters.push_back(std::move(updater).value());
  }
  for (auto& updater : updaters)
    EXPECT_EQ(updater.wait_for(60s), 0);
  auto settings = load_client_settings();
  EXPECT_EQ(settings.connections.size(), static_cast<std::size_t>(kProcesses * kUpdates));
  for (int p = 0; p < kProcesses; ++p) {
    for (int k = 0; k < kUpdates; ++k) {
      EXPECT_TRUE(settings.connections.count(fmt::format("p{}-{}", p, k)));
    }
  }
  EXPECT_FALSE(fs::exists(lock_));
}

// Stopping a process is this machine's.
#ifndef _WIN32
// A holder stopped inside its update (a paused machine, a debugger) past the abandonment
// age keeps its lock, so neither it nor the clients that waited for it lose an update.
TEST_F(SettingsLockTest, HolderStoppedPastTheStealAgeLosesNobodysUpdate) {
  // The holder creates this file once it is inside its update, which tells the test that the lock
  // is taken.
  const fs::path inside = dir_ / "holder-inside";
  auto holder = testing::ChildProcess::start(
      {TAVREN_SETTINGS_UPDATER, "holder", "1", "hold=" + inside.string()});
  ASSERT_THAT(holder, IsOk());
  ASSERT_TRUE(testing::wait_until([&] { return fs::exists(inside); }, 20s));
  ASSERT_EQ(::kill(holder->pid(), SIGSTOP), 0);
  int stopped = 0;
  // SIGSTOP takes effect asynchronously, so the test waits for the stop to be reported. WUNTRACED
  // returns for a stopped child without reaping it, which leaves its exit status for wait_for
  // below.
  ASSERT_EQ(::waitpid(holder->pid(), &stopped, WUNTRACED), holder->pid());
  ASSERT_TRUE(WIFSTOPPED(stopped));
  age(lock_, 3600s);
  fs::remove(inside);

  constexpr int kOthers = 3;
  constexpr int kUpdates = 5;
  std::vector<testing::ChildProcess> others;
  // One marker per updater, created by that process while it waits for the lock; the test resumes
  // the holder only when all of them exist.
  std::vector<fs::path> waiting;
  for (int p = 0; p < kOthers; ++p) {
    waiting.push_back(dir_ / fmt::format("p{}-waits", p));
    auto other = testing::ChildProcess::start({TAVREN_SETTINGS_UPDATER, fmt::format("p{}", p),
                                               std::to_string(kUpdates),
                                               "waits=" + waiting.back().string()});
    ASSERT_THAT(other, IsOk());
    others.push_back(std::move(other).value());
  }
  // Each has judged the old lock a few times and gone on waiting: could they steal, they
  // would have.
  ASSERT_TRUE(testing::wait_until(
      [&] {
        return std::all_of(waiting.begin(), waiting.end(), [](auto& f) { return fs::exists(f); });
      },
      20s));
  ASSERT_EQ(::kill(holder->pid(), SIGCONT), 0);

  EXPECT_EQ(holder->wait_for(20s), 0);
  for (auto& other : others)
    EXPECT_EQ(other.wait_for(20s), 0);
  auto settings = load_client_settings();
  // One update from the holder and 3 * 5 from the others make 16. Had a waiter stolen the lock,
  // the resumed holder could not have saved its own.
  EXPECT_EQ(settings.connections.size(), 1u + kOthers * kUpdates);
  EXPECT_TRUE(settings.connections.count("holder-0"));
  for (int p = 0; p < kOthers; ++p) {
    for (int k = 0; k < kUpdates; ++k)
      EXPECT_TRUE(settings.connections.count(fmt::format("p{}-{}", p, k))) << p << "-" << k;
  }
  EXPECT_FALSE(fs::exists(lock_));
}
#endif

}  // namespace
}  // namespace tavren::client_settings
