#include "platform/shell_open.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>

#include "platform/files.hpp"
#include "platform/random.hpp"
#include "platform/sha256.hpp"
#include "platform/text.hpp"
#include "platform/win32/wide.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace tavren::platform {
namespace {

using namespace std::chrono_literals;
using tavren::testing::IsOk;
using tavren::testing::TempDir;
using tavren::testing::wait_until;

// The file's text; empty while it is not there.
std::string recorded(const std::filesystem::path& path) {
  auto text = read_file(path);
  return text.ok() ? std::move(text).value() : std::string();
}

// A link scheme of the test's own, opened by the probe, which writes down what it was given.
// Written to the classes every user sees: Wine's shell does not read the user's own.
class ProbeScheme {
 public:
  explicit ProbeScheme(const std::filesystem::path& record) {
    std::array<uint8_t, 6> bytes{};
    EXPECT_THAT(fill_random(bytes), IsOk());
    scheme_ = L"tavren-test-" + win32::to_wide(lower_hex(bytes));
    const std::string probe = std::filesystem::absolute(TAVREN_PLATFORM_PROBE).string();
    set(scheme_, L"", L"URL:test");
    set(scheme_, L"URL Protocol", L"");
    set(scheme_ + L"\\shell\\open\\command", L"",
        win32::to_wide("\"" + probe + "\" record \"" + record.string() + "\" \"%1\""));
  }
  ~ProbeScheme() { (void)::RegDeleteTreeW(HKEY_CLASSES_ROOT, scheme_.c_str()); }
  ProbeScheme(const ProbeScheme&) = delete;
  ProbeScheme& operator=(const ProbeScheme&) = delete;
  std::string scheme() const { return win32::from_wide(scheme_); }

 private:
  static void set(const std::wstring& key, const wchar_t* name, const std::wstring& data) {
    const auto bytes = DWORD((data.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(::RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), *name ? name : nullptr, REG_SZ,
                                data.c_str(), bytes),
              ERROR_SUCCESS);
  }
  std::wstring scheme_;
};

TEST(ShellOpen, TheShellHandsTheLinkToTheProgramRegisteredForItsScheme) {
  TempDir dir;
  const auto record = dir / "opened.txt";
  const ProbeScheme scheme(record);
  const std::string link = scheme.scheme() + "://desk.example/open?ticket=abc";
  EXPECT_EQ(system_shell_opener().name(), "Windows");
  ASSERT_THAT(system_shell_opener().open(link), IsOk());
  ASSERT_TRUE(wait_until([&] { return recorded(record).ends_with("\n"); }, 30s));
  EXPECT_EQ(recorded(record), link + "\n");
}

// No program for the scheme: an error that says so, told without a dialog of the shell's.
TEST(ShellOpen, ALinkThatNoProgramOpensIsAnError) {
  std::array<uint8_t, 6> bytes{};
  ASSERT_THAT(fill_random(bytes), IsOk());
  const Status opened =
      system_shell_opener().open("tavren-unknown-" + lower_hex(bytes) + "://desk.example/");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message(), "asking the shell to open the link");
}

}  // namespace
}  // namespace tavren::platform
