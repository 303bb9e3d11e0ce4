/*
 * Checks how client settings are loaded and updated on disk, from finding the path to cleaning up
 * temporary files. An update takes the lock, reads the current file or the older one, applies a
 * callback and replaces the file by a rename; the tests break one of these steps at a time and
 * check that the user's data survives. The line they draw is between content that is invalid,
 * which is copied aside and replaced by defaults, and a file that cannot be read, which stops the
 * update. Results are judged by file bytes, directory listings and captured log events.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "client_settings/settings_file.hpp"
#include "client_settings/settings_json.hpp"
#include "client_settings/settings_lock.hpp"
#include "client_settings/settings_update.hpp"
#include "client_settings/tests/file_test_tools.hpp"
#include "env/log.hpp"
#include "platform/files.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::client_settings {
namespace {

namespace fs = std::filesystem;
using testing::HasError;
using testing::IsOk;
using testing::read_whole_file;

// A private APPDATA with the current and the older settings paths.
class SettingsUpdate : public ::testing::Test {
 protected:
  // Only the paths are set here. The folders do not exist until a test writes a file or an update
  // creates them.
  SettingsUpdate() {
    env_.set("APPDATA", dir_.path().string());
    current_ = dir_ / "tavren/client.json";
    legacy_ = dir_ / "vesk/client.json";
  }

  static void set_fps(Settings& s) { s.max_fps = 90; }

  // Matches by prefix, so "client.json" also finds the lock, temporary files and invalid copies. A
  // result of one therefore shows that an update left nothing beside the settings file. The order
  // is that of the directory iterator, which is unspecified.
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
#ifndef _WIN32  // Windows has its known folder where the variable is unset
  // With all three variables gone there is no path to derive. A load then quietly gives defaults,
  // but an update has to fail, because the change would otherwise be lost unnoticed.
  env_.unset("APPDATA").unset("XDG_CONFIG_HOME").unset("HOME");
  EXPECT_FALSE(client_settings_path());
  EXPECT_EQ(load_client_settings(), Settings{});
  auto status = update_client_settings(set_fps);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().full(), "no per-user configuration directory");
  EXPECT_EQ(platform::io_error_kind(status.error()), platform::IoErrorKind::NotFound);
#endif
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
  // A plain load already falls back to the older file, before an update has created the current
  // one.
  EXPECT_EQ(load_client_settings().ten_bit, true);

  ASSERT_TRUE(update_client_settings(set_fps));
  // The second update finds the current file and does not look back, which is why one message is
  // expected for two updates.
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

  // The older file stays where it is, so deleting the current one makes the next update carry it
  // forward again. The capture still holds the first message, hence two.
  fs::remove(current_);
  ASSERT_TRUE(update_client_settings(set_fps));
  EXPECT_EQ(
      capture_.with_message("carrying client settings forward to the Tavren directory").size(), 2u);
}

TEST_F(SettingsUpdate, PlainReadsFallBackToDefaultsWithOneWarning) {
  // A valid older file is present on purpose. A damaged current file must give the defaults and
  // not max_fps 5 from the older one, which counts only when the current file is absent.
  dir_.write("vesk/client.json", R"({"max_fps":5})");
  for (const char* bad : {"", "\xEF\xBB\xBF{}", "{\"max_fps\":1,}"}) {
    // Events pile up in the capture, so it is emptied for each input to count the warnings of a
    // single load.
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
  // An update that changes nothing still has to produce the same bytes, so saving may not add a
  // timestamp or reorder entries.
  ASSERT_TRUE(update_client_settings([](Settings&) {}));
  EXPECT_EQ(read_whole_file(current_), first);
}

TEST_F(SettingsUpdate, InvalidFileIsCopiedAsideBeforeTheDefaultsReplaceIt) {
  // Cut off in the middle of an object, as after an interrupted write. Nothing is salvaged: the 60
  // survives only in the copy, and the new file holds defaults plus the 90 from set_fps.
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

  // The file is valid by now, so a second update has no reason to make another copy.
  ASSERT_TRUE(update_client_settings(set_fps));
  EXPECT_EQ(files_named("client.json.invalid-").size(), 1u);
}

// File operations that fail on request.
class FailingFiles : public SettingsFiles {
 public:
  // Compared with the whole file name, so that failing "client.json" leaves its lock and temporary
  // files readable.
  std::string fail_read_of;
  // Searched for anywhere in the name, because the names of copies have a part that varies. Empty
  // means no failure; without that check it would match every name, as find of an empty string
  // returns 0.
  std::string fail_create_containing;
  bool fail_replace = false;

  Result<std::string> read(const fs::path& path) const override {
    if (!fail_read_of.empty() && path.filename() == fail_read_of) return platform::os_error(EACCES);
    return SettingsFiles::read(path);
  }
  Result<platform::File> create_new(const fs::path& path) const override {
    if (!fail_create_containing.empty() &&
        path.filename().string().find(fail_create_containing) != std::string::npos) {
      return platform::os_error(EIO);
    }
    return SettingsFiles::create_new(path);
  }
  Status replace(const fs::path& from, const fs::path& to) const override {
    // EXDEV is what a rename across file systems reports; it stands for a replacement that fails
    // after the new content has been written.
    if (fail_replace) return platform::os_error(EXDEV);
    return SettingsFiles::replace(from, to);
  }
};

// Its failing files speak in this machine's error numbers.
#ifndef _WIN32
TEST_F(SettingsUpdate, FileThatCannotBeReadStopsTheUpdateUntouched) {
  const std::string saved = R"({"connections":{"c":{"id":"c"}}})";
  dir_.write("tavren/client.json", saved);
  FailingFiles files;
  // The file is valid but the read is refused. Treating that like invalid content would replace
  // the saved connection with defaults.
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
#endif

// What a hostile or broken client.json may be instead of a small file; reading it whole
// would hang, abort or cost a gigabyte.
struct UnreadableEntry {
  const char* what;
  // Creates the entry at the given path. The lambdas in the table capture nothing, so they convert
  // to this plain function pointer.
  void (*make)(const fs::path&);
  const char* reason;
};

const UnreadableEntry kUnreadableEntries[] = {
// Devices and FIFOs are this machine's.
#ifndef _WIN32
    {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
     "not a regular file but a character device"},
    {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
     "not a regular file but a FIFO"},
#endif
    {"a sparse 1 GiB file",
     [](const fs::path& p) {
       // The unnamed stream creates an empty file and closes it at once. Resizing then sets the
       // length to 2^30 = 1073741824 bytes without writing data; the limit in the message,
       // 4194304, is 4 MiB.
       std::ofstream{p};
       fs::resize_file(p, std::uintmax_t{1} << 30);
     },
     "the file is too large to read (1073741824 bytes; at most 4194304)"},
};

TEST_F(SettingsUpdate, EntryThatIsNoSmallFileIsRefusedPromptlyAndKept) {
  for (const auto& entry : kUnreadableEntries) {
    SCOPED_TRACE(entry.what);
    // The whole folder goes, so that an entry or leftover of the previous case cannot affect this
    // one.
    fs::remove_all(current_.parent_path());
    fs::create_directories(current_.parent_path());
    entry.make(current_);
    // The time covers the update and the load. Opening a FIFO with no writer can block and
    // /dev/zero has no end, so both calls must check the kind of file before they read it.
    const auto start = std::chrono::steady_clock::now();
    auto status = update_client_settings(set_fps);
    EXPECT_THAT(status, HasError("the client settings file " + current_.string() +
                                 " could not be read: " + entry.reason));
    EXPECT_EQ(load_client_settings(), Settings{});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The listing holds the entry alone: no copy was made aside, and neither a temporary file nor
    // the lock remains.
    EXPECT_EQ(files_named("client.json"), std::vector<fs::path>{current_});
  }
  // Unlike invalid JSON, these entries log no warning: the update reports them in its status and
  // the load returns defaults silently.
  EXPECT_TRUE(capture_.events().empty());
}

TEST_F(SettingsUpdate, ReadOnlyFileStaysReadOnlyAndUnchanged) {
  ASSERT_THAT(update_client_settings([](Settings& s) { s.max_fps = 1; }), IsOk());
  const auto before = read_whole_file(current_);
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  // On POSIX a rename needs write permission on the folder and not on the file it replaces, so it
  // would succeed here. The update has to look at the file's own mode to respect it.
  fs::permissions(current_, read_only);
  auto status = update_client_settings(set_fps);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(platform::io_error_kind(status.error()), platform::IoErrorKind::PermissionDenied);
  EXPECT_THAT(status, HasError(current_.string() + " is read-only"));
  EXPECT_EQ(read_whole_file(current_), before);
  EXPECT_EQ(fs::status(current_).permissions(), read_only);
  EXPECT_EQ(files_named("client.json"), std::vector<fs::path>{current_});
}

TEST_F(SettingsUpdate, InvalidFileThatCannotBeCopiedAsideStaysInPlace) {
  dir_.write("tavren/client.json", "{broken");
  FailingFiles files;
  // Matches the copy's name but not client.json.lock, so the update gets its lock and fails at the
  // copy. Without a copy the damaged text is the only one left and must not be overwritten.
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
  // The temporary file shares the "client.json" prefix, so one match means it was removed after
  // the failed rename.
  EXPECT_EQ(files_named("client.json").size(), 1u);
  EXPECT_FALSE(fs::exists(dir_ / "tavren/client.json.lock"));
}

using test_tools::age;

TEST_F(SettingsUpdate, SweepRemovesOnlyOldTemporaryFiles) {
  // Four names probe the sweep's filter: an old temporary file that should go, a young one, a name
  // that contains .tmp without ending in it, and a temporary file of another settings file. The
  // ages of two hours and ten minutes lie on either side of the age limit.
  auto old_tmp = dir_.write("tavren/client.json.1.5.tmp", "");
  auto young_tmp = dir_.write("tavren/client.json.2.6.tmp", "");
  auto old_lock = dir_.write("tavren/client.json.lock.tmp.keep", "");
  auto other = dir_.write("tavren/other.json.1.5.tmp", "");
  for (const auto& p : {old_tmp, old_lock, other})
    age(p, std::chrono::hours(2));
  age(young_tmp, std::chrono::minutes(10));

  // The sweep runs only on some writes, chosen by the wall clock, so the clock is set by hand.
  // Subtracting nanos % 64 rounds down to a multiple of 64, for example 1000 to 960, and the added
  // 1 gives 961, which misses.
  platform::ManualClock clock;
  auto now = std::chrono::system_clock::now();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  clock.set_wall(std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          nanos - nanos % 64 + std::chrono::nanoseconds(1))));
  SettingsEnv env{real_settings_files(), clock};
  // write_client_settings takes the lock as an argument; one lock held across both writes leaves
  // the clock as the only difference between them.
  auto lock = lock_client_settings(current_, env);
  ASSERT_THAT(lock, IsOk());
  ASSERT_TRUE(write_client_settings(current_, Settings{}, *lock, env));
  EXPECT_TRUE(fs::exists(old_tmp));  // time value not a multiple of 64: no sweep

  // The same moment without the extra nanosecond, so this write does sweep.
  clock.set_wall(std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(nanos - nanos % 64)));
  ASSERT_TRUE(write_client_settings(current_, Settings{}, *lock, env));
  EXPECT_FALSE(fs::exists(old_tmp));
  EXPECT_TRUE(fs::exists(young_tmp));
  EXPECT_TRUE(fs::exists(old_lock));
  EXPECT_TRUE(fs::exists(other));
  // The lock file lies in the swept folder and shares the prefix, but must outlive the sweep while
  // it is held.
  EXPECT_TRUE(fs::exists(lock->path()));
}

}  // namespace
}  // namespace tavren::client_settings
