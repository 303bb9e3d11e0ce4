// The real launcher with saved connections named in four scripts that its own fonts lack:
// the system's fonts draw them, once the first frame has shown them.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "desktop/window/tests/pages_window_fixture.hpp"
#include "platform/text.hpp"

namespace tavren::desktop {
namespace {

constexpr std::string_view kNames[] = {
    "Рабочий стол",        // Cyrillic
    "Επιφάνεια εργασίας",  // Greek
    "远程桌面",            // CJK
    "سطح المكتب",          // Arabic
};

std::string saved_connections() {
  std::string members;
  int n = 0;
  for (std::string_view name : kNames) {
    members += fmt::format(R"({}"c-{}":{{"id":"c-{}","name":"{}","broker":"127.0.0.1:9",)"
                           R"("tenant":"","desktop":"d","last_used_unix_ms":0}})",
                           members.empty() ? "" : ",", n, n, name);
    ++n;
  }
  return fmt::format(R"({{"connections":{{{}}}}})", members);
}

// The characters of the names beyond ASCII, each once.
std::size_t distinct_non_ascii() {
  std::set<char32_t> seen;
  for (std::string_view name : kNames) {
    while (!name.empty()) {
      const auto decoded = platform::decode_utf8(name);
      if (decoded->code_point > 0x7F) seen.insert(decoded->code_point);
      name.remove_prefix(decoded->length);
    }
  }
  return seen.size();
}

class OtherScriptsWindowTest : public PagesWindowTest {};

TEST_F(OtherScriptsWindowTest, NamesInFourScriptsAreDrawnWithTheSystemsFonts) {
  write_file(settings_file(), saved_connections());
  start_launcher();
  ASSERT_TRUE(
      logged(fmt::format("the window's fonts draw characters from the system's fonts "
                         "characters={} missing=0",
                         distinct_non_ascii())))
      << log();
  // Once: the frames after it find every character in the atlas.
  const auto shot = settled("other-scripts");
  EXPECT_TRUE(std::filesystem::exists(shot));
  const std::string text = log();
  const auto first = text.find("the window's fonts draw characters");
  EXPECT_EQ(text.find("the window's fonts draw characters", first + 1), std::string::npos) << text;
}

}  // namespace
}  // namespace tavren::desktop
