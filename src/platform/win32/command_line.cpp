/*
 * Builds a Windows command line by quoting each argument so that a backslash run is doubled only
 * where a quote follows.
 */
#include "platform/win32/command_line.hpp"

namespace tavren::platform::win32 {

std::wstring quote_argument(std::wstring_view argument) {
  // An empty argument must go on to be quoted, or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each one is doubled, and the quote escaped.
    if (c == L'"') {
      // One backslash before a quote becomes 1 * 2 + 1 = 3 backslashes and the quote: two stand
      // for the backslash, the third escapes the quote.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Before the closing quote, too.
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::optional<std::wstring> command_line(std::wstring_view program,
                                         const std::vector<std::wstring>& arguments) {
  if (program.find(L'"') != std::wstring_view::npos) return std::nullopt;
  std::wstring line = L"\"" + std::wstring(program) + L"\"";
  for (const auto& argument : arguments) {
    line.push_back(L' ');
    line += quote_argument(argument);
  }
  return line;
}

}  // namespace tavren::platform::win32
