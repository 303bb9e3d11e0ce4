/*
 * Covers the file and folder behaviour that needs POSIX: special files, permission bits and the
 * environment variables behind the per-user folders. Reading is limited to regular files within a
 * size limit, and replacing a file respects the target's own mode. The folder test changes the
 * environment step by step, so each block builds on the settings left by the one before.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::platform {
namespace {

using tavren::testing::HasError;
using tavren::testing::ScopedEnv;
using tavren::testing::TempDir;

TEST(Files, ReadsOnlySmallRegularFiles) {
  TempDir dir;
  dir.write("four", "1234");
  // The limit is inclusive: four bytes pass at 4 and fail at 3.
  EXPECT_EQ(*read_file(dir / "four", 4), "1234");
  EXPECT_THAT(read_file(dir / "four", 3),
              HasError("the file is too large to read (4 bytes; at most 3)"));
  // The temporary stream creates an empty file and closes it at once, which gives resize_file
  // something to extend.
  std::ofstream{dir / "big"};
  std::filesystem::resize_file(dir / "big", kReadFileLimit + 1);  // sparse
  EXPECT_THAT(read_file(dir / "big"), HasError("too large"));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto fifo = read_file(dir / "fifo");  // nobody writes: a blocking open would hang here
  EXPECT_THAT(fifo, HasError("not a regular file but a FIFO; it is not read"));
  EXPECT_EQ(io_error_kind(fifo.error()), IoErrorKind::Other);
  // The type check must follow links: the link's target is a device that never reaches an end.
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  EXPECT_THAT(read_file(dir / "zero"), HasError("not a regular file but a character device"));
  EXPECT_THAT(read_file(dir.path()), HasError(os_error_text(EISDIR)));
}

TEST(Files, ReplaceRefusesAReadOnlyTarget) {
  TempDir dir;
  dir.write("a.tmp", "new");
  dir.write("a", "old");
  const auto read_only = std::filesystem::perms::owner_read;
  std::filesystem::permissions(dir / "a", read_only);
  // Renaming over a file needs write permission on the directory, not on the file, so the target's
  // mode has to be checked separately or "old" would be lost.
  auto replaced = replace_file(dir / "a.tmp", dir / "a");
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(io_error_kind(replaced.error()), IoErrorKind::PermissionDenied);
  EXPECT_EQ(replaced.error().message(), (dir / "a").string() + " is read-only");
  EXPECT_EQ(tavren::testing::read_whole_file(dir / "a"), "old");
  // The refusal must also leave the mode as it was.
  EXPECT_EQ(std::filesystem::status(dir / "a").permissions(), read_only);
}

TEST(Folders, WindowsVariablesWinThenXdg) {
  ScopedEnv env;
  env.set("LOCALAPPDATA", "/local").set("APPDATA", "/roaming").set("ProgramData", "/pd");
  EXPECT_EQ(local_app_data_dir(), std::filesystem::path("/local"));
  EXPECT_EQ(roaming_app_data_dir(), std::filesystem::path("/roaming"));
  EXPECT_EQ(program_data_dir(), std::filesystem::path("/pd"));

  env.unset("LOCALAPPDATA").unset("APPDATA").unset("ProgramData");
  // With no XDG_STATE_HOME the state folder is built from HOME, while XDG_CONFIG_HOME is used as
  // it stands.
  env.set("HOME", "/home/u").unset("XDG_STATE_HOME").set("XDG_CONFIG_HOME", "/cfg");
  EXPECT_EQ(local_app_data_dir(), std::filesystem::path("/home/u/.local/state"));
  EXPECT_EQ(roaming_app_data_dir(), std::filesystem::path("/cfg"));
  EXPECT_EQ(program_data_dir(), std::filesystem::path("/etc"));

  // Neither source is left for either folder, so the answer is nullopt and not a relative path.
  env.unset("HOME").unset("XDG_CONFIG_HOME");
  EXPECT_EQ(local_app_data_dir(), std::nullopt);
  EXPECT_EQ(roaming_app_data_dir(), std::nullopt);
}

}  // namespace
}  // namespace tavren::platform
