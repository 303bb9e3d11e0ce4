#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "platform/environment.hpp"
#include "platform/file_info.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/native_path.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/registry.hpp"
#include "platform/sha256.hpp"
#include "platform/socket_owner.hpp"
#include "platform/stdio_file.hpp"
#include "platform/tcp.hpp"
#include "platform/text.hpp"
#include "platform/win32/wide.hpp"
#include "support/child_process.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace tavren::platform {
namespace {

using tavren::testing::HasDetail;
using tavren::testing::HasError;
using tavren::testing::IsOk;
using tavren::testing::ScopedEnv;
using tavren::testing::TempDir;

// A key of its own for each run, deleted whatever the test's outcome.
class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() {
    std::array<uint8_t, 6> bytes{};
    EXPECT_THAT(fill_random(bytes), IsOk());
    root_ = "Software\\Classes\\tavren-test-" + lower_hex(bytes);
  }
  ~RegistryTest() override { (void)user_registry().delete_tree(root_); }
  std::string root_;
};

TEST_F(RegistryTest, ValuesAreWrittenReadAndDeletedInTheUsersHive) {
  Registry& registry = user_registry();
  const std::string command = root_ + "\\shell\\open\\command";
  const std::string text = "\"C:\\Program Files\\T\xC3\xA4vren\\tavren.exe\" \"%1\"";
  ASSERT_THAT(registry.set_string(command, std::nullopt, text), IsOk());
  ASSERT_THAT(registry.set_string(root_, "URL Protocol", ""), IsOk());
  // Keys and names match whatever their letter case, as the stand-in's do.
  EXPECT_EQ(*registry.get_string(ascii_upper(command), std::nullopt), text);
  EXPECT_EQ(*registry.get_string(root_, "url protocol"), "");

  // The same value through the system's own call, so the entry is what the shell reads.
  wchar_t data[256] = {};
  DWORD bytes = sizeof data;
  const std::wstring key = win32::to_wide(command);
  ASSERT_EQ(
      ::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, data, &bytes),
      ERROR_SUCCESS);
  EXPECT_EQ(native_of_path(data), text);

  ASSERT_THAT(registry.delete_tree(root_), IsOk());
  // In the system's own words (Wine has words of its own).
  EXPECT_THAT(registry.get_string(command, std::nullopt),
              HasError(os_error_text(ERROR_FILE_NOT_FOUND)));
  auto again = registry.delete_tree(root_);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().find<RegistryError>()->code, kRegistryNotFound);
  notify_associations_changed();
}

TEST(KnownFolders, StandInForUnsetVariables) {
  ScopedEnv env;
  env.set("LOCALAPPDATA", "D:\\local").set("APPDATA", "D:\\roaming").set("ProgramData", "D:\\pd");
  EXPECT_EQ(local_app_data_dir(), std::filesystem::path("D:\\local"));
  EXPECT_EQ(program_data_dir(), std::filesystem::path("D:\\pd"));

  env.unset("LOCALAPPDATA").unset("APPDATA").unset("ProgramData");
  const auto local = local_app_data_dir();
  const auto roaming = roaming_app_data_dir();
  ASSERT_TRUE(local && roaming);
  EXPECT_TRUE(local->is_absolute());
  EXPECT_EQ(local->filename(), "Local");
  EXPECT_EQ(roaming->filename(), "Roaming");
  EXPECT_EQ(local->parent_path(), roaming->parent_path());
  EXPECT_TRUE(std::filesystem::is_directory(*local));
  EXPECT_EQ(program_data_dir(), std::filesystem::path("C:\\ProgramData"));
}

TEST(Files, ReplaceRefusesAReadOnlyTargetAndPassesAReader) {
  TempDir dir;
  dir.write("a.tmp", "new");
  dir.write("a", "old");
  ASSERT_TRUE(::SetFileAttributesW((dir / "a").c_str(), FILE_ATTRIBUTE_READONLY));
  auto replaced = replace_file(dir / "a.tmp", dir / "a");
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(io_error_kind(replaced.error()), IoErrorKind::PermissionDenied);
  EXPECT_EQ(replaced.error().message(), path_text(dir / "a") + " is read-only");
  EXPECT_EQ(*read_file(dir / "a"), "old");
  EXPECT_NE(::GetFileAttributesW((dir / "a").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

  // A file open for reading is replaced all the same, at once where the file system has
  // POSIX semantics (Windows 10), else once the reader is done (Wine).
  ASSERT_TRUE(::SetFileAttributesW((dir / "a").c_str(), FILE_ATTRIBUTE_NORMAL));
  auto reader = open_for_reading(dir / "a");
  ASSERT_THAT(reader, IsOk());
  std::jthread done_reading([&] {
    // The reader must still be open when the replace starts, and a replace waiting for it
    // gives no sign to wait on: a reader that stays a while stands in for one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reader->close();
  });
  ASSERT_THAT(replace_file(dir / "a.tmp", dir / "a"), IsOk());
  EXPECT_EQ(*read_file(dir / "a"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.tmp"));
  EXPECT_EQ(io_error_kind(read_file(dir / "a.tmp").error()), IoErrorKind::NotFound);
}

// A lock file's release while a waiter looks at it: the name must be free at once.
TEST(Files, RemovedNameIsFreeWhileTheFileIsStillOpen) {
  TempDir dir;
  const auto name = dir / "held.lock";
  auto held = create_new_file(name);
  ASSERT_THAT(held, IsOk());
  ASSERT_THAT(held->write_all("old"), IsOk());
  auto looker = open_for_reading(name);
  ASSERT_THAT(looker, IsOk());
  ASSERT_THAT(remove_file(name), IsOk());
  auto anew = create_new_file(name);
  ASSERT_THAT(anew, IsOk());
  ASSERT_THAT(anew->write_all("new"), IsOk());
  anew->close();
  // The old file's last handles going must not take the new file with them.
  held->close();
  looker->close();
  EXPECT_EQ(*read_file(name), "new");
  EXPECT_EQ(*list_directory(dir.path()), std::vector<NativeString>{"held.lock"});

  // A read-only file stays, under its name.
  ASSERT_TRUE(::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(io_error_kind(remove_file(name).error()), IoErrorKind::PermissionDenied);
  EXPECT_EQ(*list_directory(dir.path()), std::vector<NativeString>{"held.lock"});
  ASSERT_TRUE(::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(io_error_kind(remove_file(dir / "none").error()), IoErrorKind::NotFound);
}

TEST(NativeText, WideValuesKeepWhatIsNotUnicode) {
  ScopedEnv env;
  env.set("TAVREN_TEXT", "Z\xC3\xBCrich \xF0\x9F\x98\x80");
  EXPECT_EQ(env_text("TAVREN_TEXT"), "Z\xC3\xBCrich \xF0\x9F\x98\x80");
  // An unpaired surrogate is there, but is no text.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVREN_TEXT", L"a\xD800"));
  EXPECT_EQ(env_native("TAVREN_TEXT"), "a\xED\xA0\x80");
  EXPECT_EQ(env_text("TAVREN_TEXT"), std::nullopt);
  EXPECT_EQ(path_from_native("a\xED\xA0\x80").native(), L"a\xD800");

  TempDir dir;
  const auto name = path_from_text("\xC3\xA4\xE2\x9C\x93.txt");
  ASSERT_THAT(write_whole_file(dir.path() / name, "text"), IsOk());
  EXPECT_EQ(*read_file(dir.path() / name), "text");
  EXPECT_EQ(path_text(name), "\xC3\xA4\xE2\x9C\x93.txt");
  // A C stream on the same wide name (fopen would take the ANSI code page's).
  std::FILE* stream = open_stdio_file(dir.path() / name, "rb");
  ASSERT_NE(stream, nullptr);
  char read[8] = {};
  EXPECT_EQ(std::fread(read, 1, sizeof read, stream), 4u);
  std::fclose(stream);
  EXPECT_EQ(std::string(read), "text");
  EXPECT_EQ(open_stdio_file(dir.path() / path_from_text("\xC3\xA4-none"), "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(SocketOwner, OnlyTheListeningProcessHoldsThePort) {
  auto listener = TcpListener::bind_loopback();
  ASSERT_THAT(listener, IsOk());
  const uint16_t port = listener->port();
  EXPECT_EQ(*process_listens_on_loopback(process_id(), static_cast<uint16_t>(port + 1)), false);
  auto other = tavren::testing::ChildProcess::start(
      {std::filesystem::absolute(TAVREN_PLATFORM_PROBE).string(), "sleep"});
  ASSERT_THAT(other, IsOk());
  EXPECT_EQ(*process_listens_on_loopback(other->pid(), port), false);

  // Wine's table names no socket's owner (process 0 for all), so there no one holds a port.
  if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    EXPECT_EQ(*process_listens_on_loopback(process_id(), port), false);
    GTEST_SKIP() << "Wine reports no owner for a listening socket";
  }
  EXPECT_EQ(*process_listens_on_loopback(process_id(), port), true);
}

}  // namespace
}  // namespace tavren::platform
