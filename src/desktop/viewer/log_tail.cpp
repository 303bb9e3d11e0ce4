/*
 * Turns the last bytes of a log into lines ready for searching, in a fixed order: bounded read,
 * repair to UTF-8, removal of escape sequences, then the split at line feeds.
 */
#include "desktop/viewer/log_tail.hpp"

#include "platform/files.hpp"
#include "platform/text.hpp"

namespace tavren::desktop {
namespace {

bool ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

Result<std::string> read_log_tail(const std::filesystem::path& path) {
  TAVREN_ASSIGN_OR_RETURN(platform::File file, platform::open_for_reading(path));
  TAVREN_ASSIGN_OR_RETURN(const std::string bytes, file.read_tail(kLogTailBytes));
  return platform::utf8_lossy(bytes);
}

std::string strip_escape_sequences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      // Skips to the closing letter, which the for loop's own increment then steps over:
      // ESC[31mred gives red. A sequence cut off by the end of the text is dropped whole.
      i += 2;
      while (i < text.size() && !ascii_letter(text[i]))
        ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::vector<std::string> split_log_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a line that has its line feed loses a carriage return; an unfinished last line keeps
    // it.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Result<std::vector<std::string>> read_log_lines(const std::filesystem::path& path) {
  TAVREN_ASSIGN_OR_RETURN(const std::string tail, read_log_tail(path));
  return split_log_lines(strip_escape_sequences(tail));
}

}  // namespace tavren::desktop
