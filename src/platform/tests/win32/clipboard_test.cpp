#include "platform/clipboard.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstring>

#include "platform/files.hpp"
#include "support/child_process.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace tavren::platform {
namespace {

using namespace std::chrono_literals;
using tavren::testing::ChildProcess;
using tavren::testing::IsOk;
using tavren::testing::TempDir;
using tavren::testing::wait_until;

// The file's text; empty while it is not there.
std::string clipboard_output(const std::filesystem::path& path) {
  auto text = read_file(path);
  return text.ok() ? std::move(text).value() : std::string();
}

std::string clipboard_probe() {
  return std::filesystem::absolute(TAVREN_PLATFORM_PROBE).string();
}

// What another program reads from the clipboard, through its own calls.
std::string read_in_another_process(const TempDir& dir) {
  const auto output = dir / "read.txt";
  auto reader = ChildProcess::start({clipboard_probe(), "clipboard-read"}, output);
  EXPECT_THAT(reader, IsOk());
  if (!reader.ok()) return {};
  EXPECT_EQ(reader->wait_for(30s), 0);
  return clipboard_output(output);
}

// Puts raw units on the clipboard, as a program that writes them unchecked would; `units`
// takes the block whole, a NUL in it or not.
void put_units(std::u16string_view units) {
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ASSERT_TRUE(::EmptyClipboard());
  const HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, units.size() * sizeof(char16_t));
  ASSERT_NE(block, nullptr);
  std::memcpy(::GlobalLock(block), units.data(), units.size() * sizeof(char16_t));
  ::GlobalUnlock(block);
  ASSERT_NE(::SetClipboardData(CF_UNICODETEXT, block), nullptr);
  ::CloseClipboard();
}

TEST(SystemClipboard, TextGoesToAnotherProgramWholeUpToANul) {
  TempDir dir;
  const auto clipboard = open_system_clipboard();
  ASSERT_NE(clipboard, nullptr);
  const std::string text = "Z\xC3\xBCrich \xF0\x9F\x98\x80 line\r\nnext";
  ASSERT_THAT(clipboard->write_text(text), IsOk());
  EXPECT_EQ(read_in_another_process(dir), text);
  EXPECT_EQ(*clipboard->read_text(), text);

  // Written whole; readers see it cut at its NUL.
  ASSERT_THAT(clipboard->write_text(std::string_view("ab\0cd", 5)), IsOk());
  EXPECT_EQ(read_in_another_process(dir), "ab");
  EXPECT_EQ(*clipboard->read_text(), "ab");
}

TEST(SystemClipboard, UnitsOtherProgramsLeftReadAsText) {
  const auto clipboard = open_system_clipboard();
  struct Case {
    std::u16string_view units;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {std::u16string_view(u"a\xD800z\0", 4), "a\xEF\xBF\xBDz"},
      {std::u16string_view(u"\0", 1), std::nullopt},
  };
  for (const Case& c : cases) {
    put_units(c.units);
    const auto read = clipboard->read_text();
    ASSERT_THAT(read, IsOk());
    EXPECT_EQ(*read, c.text);
  }
  // No NUL within the block: the read stays inside it (Wine puts one in its last unit).
  put_units(std::u16string_view(u"abc", 3));
  const auto unended = clipboard->read_text();
  ASSERT_THAT(unended, IsOk());
  EXPECT_TRUE(*unended == "abc" || *unended == "ab") << unended->value_or("(none)");
  // A clipboard without Unicode text has none to give.
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ASSERT_TRUE(::EmptyClipboard());
  ::CloseClipboard();
  EXPECT_EQ(*clipboard->read_text(), std::nullopt);
}

TEST(SystemClipboard, AClipboardHeldElsewhereIsWaitedForBrieflyThenGivenUp) {
  TempDir dir;
  const auto clipboard = open_system_clipboard();
  ASSERT_THAT(clipboard->write_text("before"), IsOk());
  const auto ready = dir / "held";
  auto holder = ChildProcess::start({clipboard_probe(), "clipboard-hold", ready.string()});
  ASSERT_THAT(holder, IsOk());
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(ready); }, 30s));

  const auto start = std::chrono::steady_clock::now();
  const auto read = clipboard->read_text();
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(),
            "clipboard: another process is holding the lock; skipping this poll");
  // Ten tries, 5 ms apart.
  EXPECT_GE(waited, 45ms);
  const Status write = clipboard->write_text("dropped");
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error().message(),
            "clipboard: another process is holding the lock; skipping this poll");

  holder->stop();
  ASSERT_TRUE(wait_until([&] { return clipboard->read_text().ok(); }, 30s));
  EXPECT_EQ(*clipboard->read_text(), "before");
}

}  // namespace
}  // namespace tavren::platform
