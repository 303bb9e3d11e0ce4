/*
 * Covers file operations and locks that behave alike on every platform. Failures are told apart by
 * io_error_kind, so callers need not read the system's text. The lock test opens one file twice,
 * because a lock is held by an open file and not by its path.
 */
#include <gtest/gtest.h>

#include "platform/file_info.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"

namespace tavren::platform {
namespace {

using tavren::testing::IsOk;
using tavren::testing::TempDir;

TEST(Files, ErrorKinds) {
  TempDir dir;
  auto missing = read_file(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(io_error_kind(missing.error()), IoErrorKind::NotFound);
  // Code 2 means a missing file both as ENOENT and as the Windows error, so one text serves both.
  EXPECT_NE(missing.error().message().find("(os error 2)"), std::string::npos);

  auto first = create_new_file(dir / "lock");
  ASSERT_TRUE(first.ok());
  auto second = create_new_file(dir / "lock");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(io_error_kind(second.error()), IoErrorKind::AlreadyExists);
}

TEST(Files, ReplaceAndRead) {
  TempDir dir;
  dir.write("a.tmp", "new");
  dir.write("a", "old");
  ASSERT_TRUE(replace_file(dir / "a.tmp", dir / "a").ok());
  EXPECT_EQ(*read_file(dir / "a"), "new");
  ASSERT_TRUE(make_directories(dir / "x" / "y" / "z").ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "x" / "y" / "z"));
  // "a" is a regular file by now, so no directory can be made below it.
  auto onto_file = make_directories(dir / "a" / "b");
  EXPECT_FALSE(onto_file.ok());
}

TEST(FileLock, HeldUntilTheFileIsClosedAgainstEveryOtherOpen) {
  TempDir dir;
  auto first = create_new_file(dir / "lock");
  ASSERT_THAT(first, IsOk());
  auto second = open_for_reading(dir / "lock");
  ASSERT_THAT(second, IsOk());
  EXPECT_EQ(*try_lock_file(*first), FileLock::Taken);
  // Being in the same process does not help: the second open is a rival to the first.
  EXPECT_EQ(*try_lock_file(*second), FileLock::HeldElsewhere);
  // Closing is what releases the lock; no unlock call is made.
  first->close();
  EXPECT_EQ(*try_lock_file(*second), FileLock::Taken);
  EXPECT_EQ(file_info(*second)->inode, file_info(dir / "lock")->inode);
}

}  // namespace
}  // namespace tavren::platform
