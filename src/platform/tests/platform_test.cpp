#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::platform {
namespace {

using tavren::testing::ScopedEnv;
using tavren::testing::TempDir;

TEST(Files, ErrorKinds) {
  TempDir dir;
  auto missing = read_file(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(io_error_kind(missing.error()), IoErrorKind::NotFound);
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
  auto onto_file = make_directories(dir / "a" / "b");
  EXPECT_FALSE(onto_file.ok());
}

TEST(Folders, WindowsVariablesWinThenXdg) {
  ScopedEnv env;
  env.set("LOCALAPPDATA", "/local").set("APPDATA", "/roaming").set("ProgramData", "/pd");
  EXPECT_EQ(local_app_data_dir(), std::filesystem::path("/local"));
  EXPECT_EQ(roaming_app_data_dir(), std::filesystem::path("/roaming"));
  EXPECT_EQ(program_data_dir(), std::filesystem::path("/pd"));

  env.unset("LOCALAPPDATA").unset("APPDATA").unset("ProgramData");
  env.set("HOME", "/home/u").unset("XDG_STATE_HOME").set("XDG_CONFIG_HOME", "/cfg");
  EXPECT_EQ(local_app_data_dir(), std::filesystem::path("/home/u/.local/state"));
  EXPECT_EQ(roaming_app_data_dir(), std::filesystem::path("/cfg"));
  EXPECT_EQ(program_data_dir(), std::filesystem::path("/etc"));

  env.unset("HOME").unset("XDG_CONFIG_HOME");
  EXPECT_EQ(local_app_data_dir(), std::nullopt);
  EXPECT_EQ(roaming_app_data_dir(), std::nullopt);
}

}  // namespace
}  // namespace tavren::platform
