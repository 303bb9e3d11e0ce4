#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "client_settings/settings_file.hpp"
#include "client_settings/settings_lock.hpp"
#include "client_settings/settings_update.hpp"
#include "env/log.hpp"
#include "platform/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace tavren::client_settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kStealWarning =
    "stealing an abandoned settings lock; a client was probably killed";

class SettingsLockTest : public ::testing::Test {
 protected:
  SettingsLockTest() {
    env_.set("APPDATA", dir_.path().string());
    lock_ = dir_ / "tavren/client.json.lock";
  }

  // Leaves a lock file whose last modification lies `ago` in the past (or the future).
  void leave_lock(std::chrono::seconds ago) {
    dir_.write("tavren/client.json.lock", "");
    fs::last_write_time(lock_,
                        std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - ago));
  }

  static void add(Settings& s, const std::string& id) { s.connections[id].id = id; }

  testing::TempDir dir_;
  testing::ScopedEnv env_;
  fs::path lock_;
  log::Capture capture_;
};

TEST_F(SettingsLockTest, LockFileLivesAsLongAsTheLock) {
  {
    auto lock = lock_client_settings(dir_ / "tavren/client.json");
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->path(), lock_);
    EXPECT_TRUE(fs::exists(lock_));
    auto moved = std::move(*lock);
    EXPECT_TRUE(fs::exists(lock_));
  }
  EXPECT_FALSE(fs::exists(lock_));
}

TEST_F(SettingsLockTest, AbandonedLockIsStolenWithOneWarning) {
  leave_lock(11s);
  ASSERT_TRUE(update_client_settings([](Settings& s) { add(s, "a"); }));
  auto warnings = capture_.with_message(kStealWarning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].field("path"), lock_.string());
  EXPECT_FALSE(fs::exists(lock_));
}

TEST_F(SettingsLockTest, HeldLockEndsInTheBusyErrorAfterFiveSeconds) {
  leave_lock(1s);
  auto start = std::chrono::steady_clock::now();
  auto status = update_client_settings([](Settings& s) { add(s, "a"); });
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().full(), "another client holds the settings lock");
  EXPECT_TRUE(status.error().is<LockBusy>());
  EXPECT_GE(waited, 5s);
  EXPECT_LT(waited, 6s);
  EXPECT_TRUE(capture_.with_message(kStealWarning).empty());
  EXPECT_FALSE(fs::exists(dir_ / "tavren/client.json"));
}

TEST_F(SettingsLockTest, FutureDatedLockIsNeverStolen) {
  leave_lock(-3600s);
  auto status = update_client_settings([](Settings& s) { add(s, "a"); });
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().is<LockBusy>());
  EXPECT_TRUE(fs::exists(lock_));
}

TEST_F(SettingsLockTest, LockThatAgesPastTenSecondsDuringTheWaitIsStolen) {
  leave_lock(8s);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(update_client_settings([](Settings& s) { add(s, "a"); }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_EQ(capture_.with_message(kStealWarning).size(), 1u);
}

// Creating the lock file is refused as if access were denied.
class DeniedLockFiles : public SettingsFiles {
 public:
  Status create_new(const fs::path&) const override { return platform::os_error(EACCES); }
};

TEST_F(SettingsLockTest, PermissionDeniedUntilTheDeadlineReturnsThatError) {
  DeniedLockFiles files;
  auto start = std::chrono::steady_clock::now();
  auto status = update_client_settings([](Settings& s) { add(s, "a"); }, {files});
  ASSERT_FALSE(status);
  EXPECT_EQ(platform::io_error_kind(status.error()), platform::IoErrorKind::PermissionDenied);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 5s);
}

// A stale lock file that cannot be deleted.
class StuckLockFiles : public SettingsFiles {
 public:
  Status remove(const fs::path&) const override { return platform::os_error(EACCES); }
};

TEST_F(SettingsLockTest, UndeletableAbandonedLockEndsAtTheDeadline) {
  leave_lock(60s);
  StuckLockFiles files;
  auto start = std::chrono::steady_clock::now();
  auto status = update_client_settings([](Settings& s) { add(s, "a"); }, {files});
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().is<LockBusy>());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
}

// Judges the lock file abandoned once although it was just created: what a waiter sees
// when another waiter stole and re-created the lock between its look and its steal.
class OutdatedLookFiles : public SettingsFiles {
 public:
  explicit OutdatedLookFiles(fs::path lock) : lock_(std::move(lock)) {}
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
  mutable bool looked_ = false;
};

TEST_F(SettingsLockTest, FreshLockMistakenForAnAbandonedOneIsKept) {
  auto held = lock_client_settings(dir_ / "tavren/client.json");
  ASSERT_TRUE(held);
  OutdatedLookFiles files(lock_);
  auto status = update_client_settings([](Settings& s) { add(s, "a"); }, {files});
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().is<LockBusy>());
  EXPECT_TRUE(fs::exists(lock_));
  EXPECT_TRUE(capture_.with_message(kStealWarning).empty());
}

TEST_F(SettingsLockTest, ExactlyOneWaiterStealsAnAbandonedLock) {
  leave_lock(30s);
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<int> ok(kThreads, 0);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ok[i] = update_client_settings([&](Settings& s) { add(s, std::to_string(i)); }).ok();
    });
  }
  for (auto& t : threads)
    t.join();
  for (int i = 0; i < kThreads; ++i)
    EXPECT_TRUE(ok[i]) << i;
  EXPECT_EQ(capture_.with_message(kStealWarning).size(), 1u);
  EXPECT_EQ(load_client_settings().connections.size(), static_cast<std::size_t>(kThreads));
}

int spawn_updater(const std::string& name, int count) {
  std::string program = TAVREN_SETTINGS_UPDATER;
  std::string k = std::to_string(count);
  char* argv[] = {program.data(), const_cast<char*>(name.c_str()), k.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

TEST_F(SettingsLockTest, ProcessesUpdatingTogetherLoseNoChange) {
  constexpr int kProcesses = 6;
  constexpr int kUpdates = 20;
  std::vector<int> pids;
  for (int p = 0; p < kProcesses; ++p)
    pids.push_back(spawn_updater(fmt::format("p{}", p), kUpdates));
  for (int pid : pids) {
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto settings = load_client_settings();
  EXPECT_EQ(settings.connections.size(), static_cast<std::size_t>(kProcesses * kUpdates));
  for (int p = 0; p < kProcesses; ++p) {
    for (int k = 0; k < kUpdates; ++k) {
      EXPECT_TRUE(settings.connections.count(fmt::format("p{}-{}", p, k)));
    }
  }
  EXPECT_FALSE(fs::exists(lock_));
}

}  // namespace
}  // namespace tavren::client_settings
