#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "client_settings/settings_file.hpp"
#include "client_settings/settings_json.hpp"
#include "client_settings/settings_lock.hpp"
#include "client_settings/settings_update.hpp"
#include "env/log.hpp"
#include "platform/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::client_settings {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;

// A private APPDATA with the current and the older settings paths.
class SettingsUpdate : public ::testing::Test {
 protected:
  SettingsUpdate() {
    env_.set("APPDATA", dir_.path().string());
    current_ = dir_ / "tavren/client.json";
    legacy_ = dir_ / "vesk/client.json";
  }

  static void set_fps(Settings& s) { s.max_fps = 90; }

  std::vector<fs::path> files_named(std::string_view prefix) const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(current_.parent_path())) {
      if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    }
    return found;
  }

  testing::TempDir dir_;
  testing::ScopedEnv env_;
  fs::path current_;
  fs::path legacy_;
  log::Capture capture_;
};

TEST_F(SettingsUpdate, PathsFollowTheRoamingFolder) {
  EXPECT_EQ(client_settings_path(), current_);
  EXPECT_EQ(legacy_client_settings_path(), legacy_);
  env_.unset("APPDATA").unset("XDG_CONFIG_HOME").unset("HOME");
  EXPECT_FALSE(client_settings_path());
  EXPECT_EQ(load_client_settings(), Settings{});
  auto status = update_client_settings(set_fps);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().full(), "no per-user configuration directory");
  EXPECT_EQ(platform::io_error_kind(status.error()), platform::IoErrorKind::NotFound);
}

TEST_F(SettingsUpdate, FirstUpdateCreatesTheFolderAndReleasesTheLock) {
  ASSERT_TRUE(update_client_settings(set_fps));
  EXPECT_EQ(load_client_settings().max_fps, 90u);
  EXPECT_FALSE(fs::exists(dir_ / "tavren/client.json.lock"));
  EXPECT_EQ(files_named("client.json").size(), 1u);
}

TEST_F(SettingsUpdate, CarriesTheOlderFileForwardOnce) {
  dir_.write("vesk/client.json", R"({"ten_bit":true,"connections":{"c":{"id":"c"}}})");
  const auto legacy_bytes = read_whole_file(legacy_);
  EXPECT_EQ(load_client_settings().ten_bit, true);

  ASSERT_TRUE(update_client_settings(set_fps));
  ASSERT_TRUE(update_client_settings(set_fps));
  auto carried = capture_.with_message("carrying client settings forward to the Tavren directory");
  ASSERT_EQ(carried.size(), 1u);
  EXPECT_EQ(carried[0].field("from"), legacy_.string());
  EXPECT_EQ(carried[0].field("to"), current_.string());
  auto now = load_client_settings();
  EXPECT_EQ(now.ten_bit, true);
  EXPECT_EQ(now.max_fps, 90u);
  EXPECT_EQ(now.connections.size(), 1u);
  EXPECT_EQ(read_whole_file(legacy_), legacy_bytes);

  fs::remove(current_);
  ASSERT_TRUE(update_client_settings(set_fps));
  EXPECT_EQ(
      capture_.with_message("carrying client settings forward to the Tavren directory").size(), 2u);
}

TEST_F(SettingsUpdate, PlainReadsFallBackToDefaultsWithOneWarning) {
  dir_.write("vesk/client.json", R"({"max_fps":5})");
  for (const char* bad : {"", "\xEF\xBB\xBF{}", "{\"max_fps\":1,}"}) {
    capture_.clear();
    dir_.write("tavren/client.json", bad);
    EXPECT_EQ(load_client_settings(), Settings{}) << bad;
    auto warnings = capture_.with_message(std::string(kUnreadableWarning));
    ASSERT_EQ(warnings.size(), 1u) << bad;
    EXPECT_EQ(warnings[0].field("path"), current_.string());
    EXPECT_NE(warnings[0].field("error")->find(" at line 1 column "), std::string::npos);
  }
  capture_.clear();
  dir_.write("tavren/client.json", "{}");
  EXPECT_EQ(load_client_settings(), Settings{});
  EXPECT_TRUE(capture_.events().empty());
}

TEST_F(SettingsUpdate, WrittenFileReadsBackToTheSameBytes) {
  ASSERT_TRUE(update_client_settings([](Settings& s) {
    s.codec = "h264";
    s.destinations["d"].max_fps = 30;
    s.connections["c"] = Connection{"c", "n", "b", "t", "d", "p", std::nullopt, 3};
  }));
  const auto first = read_whole_file(current_);
  EXPECT_EQ(*format_client_settings(load_client_settings()), first);
  ASSERT_TRUE(update_client_settings([](Settings&) {}));
  EXPECT_EQ(read_whole_file(current_), first);
}

TEST_F(SettingsUpdate, InvalidFileIsCopiedAsideBeforeTheDefaultsReplaceIt) {
  const std::string truncated = "{\n  \"max_fps\": 60,\n  \"destinations\": {\n    \"d\": {";
  dir_.write("tavren/client.json", truncated);
  ASSERT_TRUE(update_client_settings(set_fps));

  auto copies = files_named("client.json.invalid-");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_whole_file(copies[0]), truncated);
  auto warnings = capture_.with_message(std::string(kUnreadableWarning));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].field("copy"), copies[0].string());
  Settings expected;
  expected.max_fps = 90;
  EXPECT_EQ(load_client_settings(), expected);

  ASSERT_TRUE(update_client_settings(set_fps));
  EXPECT_EQ(files_named("client.json.invalid-").size(), 1u);
}

// File operations that fail on request.
class FailingFiles : public SettingsFiles {
 public:
  std::string fail_read_of;
  std::string fail_create_containing;
  bool fail_replace = false;

  Result<std::string> read(const fs::path& path) const override {
    if (!fail_read_of.empty() && path.filename() == fail_read_of) return platform::os_error(EACCES);
    return SettingsFiles::read(path);
  }
  Status create_new(const fs::path& path) const override {
    if (!fail_create_containing.empty() &&
        path.filename().string().find(fail_create_containing) != std::string::npos) {
      return platform::os_error(EIO);
    }
    return SettingsFiles::create_new(path);
  }
  Status replace(const fs::path& from, const fs::path& to) const override {
    if (fail_replace) return platform::os_error(EXDEV);
    return SettingsFiles::replace(from, to);
  }
};

TEST_F(SettingsUpdate, FileThatCannotBeReadStopsTheUpdateUntouched) {
  const std::string saved = R"({"connections":{"c":{"id":"c"}}})";
  dir_.write("tavren/client.json", saved);
  FailingFiles files;
  files.fail_read_of = "client.json";
  auto status = update_client_settings(set_fps, {files});
  ASSERT_FALSE(status);
  EXPECT_EQ(platform::io_error_kind(status.error()), platform::IoErrorKind::PermissionDenied);
  EXPECT_EQ(read_whole_file(current_), saved);
  EXPECT_FALSE(fs::exists(dir_ / "tavren/client.json.lock"));

  // A folder in the file's place cannot be read either.
  fs::remove(current_);
  fs::create_directories(current_ / "inside");
  EXPECT_FALSE(update_client_settings(set_fps));
  EXPECT_TRUE(fs::is_directory(current_ / "inside"));
}

TEST_F(SettingsUpdate, InvalidFileThatCannotBeCopiedAsideStaysInPlace) {
  dir_.write("tavren/client.json", "{broken");
  FailingFiles files;
  files.fail_create_containing = ".invalid-";
  EXPECT_FALSE(update_client_settings(set_fps, {files}));
  EXPECT_EQ(read_whole_file(current_), "{broken");
}

TEST_F(SettingsUpdate, FailedRenameKeepsTheOldFileAndRemovesTheTemporary) {
  ASSERT_TRUE(update_client_settings([](Settings& s) { s.max_fps = 1; }));
  const auto before = read_whole_file(current_);
  FailingFiles files;
  files.fail_replace = true;
  auto status = update_client_settings(set_fps, {files});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().full(), platform::os_error_text(EXDEV));
  EXPECT_EQ(read_whole_file(current_), before);
  EXPECT_EQ(files_named("client.json").size(), 1u);
  EXPECT_FALSE(fs::exists(dir_ / "tavren/client.json.lock"));
}

void age(const fs::path& path, std::chrono::seconds by) {
  auto when = std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - by);
  fs::last_write_time(path, when);
}

TEST_F(SettingsUpdate, SweepRemovesOnlyOldTemporaryFiles) {
  auto old_tmp = dir_.write("tavren/client.json.1.5.tmp", "");
  auto young_tmp = dir_.write("tavren/client.json.2.6.tmp", "");
  auto old_lock = dir_.write("tavren/client.json.lock.tmp.keep", "");
  auto other = dir_.write("tavren/other.json.1.5.tmp", "");
  for (const auto& p : {old_tmp, old_lock, other})
    age(p, std::chrono::hours(2));
  age(young_tmp, std::chrono::minutes(10));

  platform::ManualClock clock;
  auto now = std::chrono::system_clock::now();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  clock.set_wall(std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          nanos - nanos % 64 + std::chrono::nanoseconds(1))));
  SettingsEnv env{real_settings_files(), clock};
  ASSERT_TRUE(write_client_settings(current_, Settings{}, env));
  EXPECT_TRUE(fs::exists(old_tmp));  // time value not a multiple of 64: no sweep

  clock.set_wall(std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(nanos - nanos % 64)));
  ASSERT_TRUE(write_client_settings(current_, Settings{}, env));
  EXPECT_FALSE(fs::exists(old_tmp));
  EXPECT_TRUE(fs::exists(young_tmp));
  EXPECT_TRUE(fs::exists(old_lock));
  EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace tavren::client_settings
