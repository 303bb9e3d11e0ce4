/*
 * Picks from a failed viewer's log the one text that best explains the failure. failure_detail
 * tries the readers in turn, and the first that finds its pattern wins, even if a weaker sign
 * stands later in the log. Each reader searches from the end, so the latest match counts, and
 * passes its text through shorten_detail.
 */
#include "desktop/viewer/failure_detail.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/text.hpp"

namespace tavren::desktop {
namespace {

using Lines = std::vector<std::string>;
using platform::trim_unicode_space;

// The index of the last line that `qualifies`.
template <typename Test>
std::optional<std::size_t> last_line(const Lines& lines, Test qualifies) {
  // The test reads i and then lowers it, so the body sees size - 1 down to 0, and an empty log
  // ends at once without the unsigned index wrapping.
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (qualifies(lines[i])) return i;
  }
  return std::nullopt;
}

// An empty prefix passes as well, since all_of is true for an empty range.
bool numbered_prefix(std::string_view prefix) {
  return std::all_of(prefix.begin(), prefix.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The causes listed under "Caused by:", numbered ("0: text") or alone.
void add_causes(const Lines& lines, std::size_t from, std::vector<std::string>& parts) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    const std::string_view line = trim_unicode_space(lines[i]);
    if (line.empty()) return;
    // The first ": " is the one that counts, so "0: connect: refused" gives "connect: refused".
    const std::size_t colon = line.find(": ");
    if (colon != std::string_view::npos && numbered_prefix(line.substr(0, colon))) {
      parts.emplace_back(line.substr(colon + 2));
      continue;
    }
    // A line without a number is taken whole and ends the list: "connect: refused" has letters
    // before its colon, so it is a lone cause and the log lines after it are left out.
    parts.emplace_back(line);
    return;
  }
}

std::optional<std::string> error_report(const Lines& lines) {
  const auto at = last_line(lines, [](const std::string& l) { return l.starts_with("Error: "); });
  if (!at) return std::nullopt;
  // 7 is the length of "Error: ", which last_line has just found at the start of this line.
  std::vector<std::string> parts{
      std::string(trim_unicode_space(std::string_view(lines[*at]).substr(7)))};
  std::size_t next = *at + 1;
  // Blank lines may stand between the error and its causes. "Error: no session", "", "Caused by:",
  // "0: refused" becomes "no session: refused".
  while (next < lines.size() && trim_unicode_space(lines[next]).empty())
    ++next;
  if (next < lines.size() && trim_unicode_space(lines[next]) == "Caused by:") {
    add_causes(lines, next + 1, parts);
  }
  return shorten_detail(fmt::format("{}", fmt::join(parts, ": ")));
}

std::optional<std::string> crash_report(const Lines& lines) {
  constexpr std::string_view kPanicked = "panicked at";
  const auto at = last_line(
      lines, [&](const std::string& l) { return l.find(kPanicked) != std::string::npos; });
  if (!at) return std::nullopt;
  // The place is what follows "panicked at", up to a second "panicked at" if the line has one.
  // "thread 'main' panicked at src/main.rs:10:5:" followed by "oops" gives "it crashed: oops
  // (src/main.rs:10:5)".
  std::string_view place =
      std::string_view(lines[*at]).substr(lines[*at].find(kPanicked) + kPanicked.size());
  place = trim_unicode_space(place.substr(0, place.find(kPanicked)));
  while (place.ends_with(':'))
    place.remove_suffix(1);
  // A crash line that ends the log has no message line, and the message is then empty.
  const std::string_view message =
      *at + 1 < lines.size() ? trim_unicode_space(lines[*at + 1]) : std::string_view();
  return shorten_detail(fmt::format("it crashed: {} ({})", message, place));
}

// The report of an event line of `level`: the text after "<target>: ".
std::optional<std::string_view> event_report(std::string_view line, std::string_view level) {
  const std::size_t at = line.find(level);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + level.size());
  // Searching after the level skips any colons before it: " ERROR net: link lost" gives "link
  // lost". A line with the level but no ": " after it is not an event.
  const std::size_t colon = rest.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  return trim_unicode_space(rest.substr(colon + 2));
}

std::optional<std::string> last_event(const Lines& lines, std::string_view level,
                                      bool only_failures) {
  const auto qualifies = [&](const std::string& l) {
    const auto report = event_report(l, level);
    // "fail" is looked for in the report alone, not in the target, and in lower case: "failed" and
    // "failure" match, "Failed" does not.
    return report && (!only_failures || report->find("fail") != std::string_view::npos);
  };
  const auto at = last_line(lines, qualifies);
  if (!at) return std::nullopt;
  return shorten_detail(fmt::format("the last thing it reported was \u201c{}\u201d",
                                    *event_report(lines[*at], level)));
}

}  // namespace

std::optional<std::string> failure_detail(const std::vector<std::string>& lines) {
  if (auto detail = error_report(lines)) return detail;
  if (auto detail = crash_report(lines)) return detail;
  if (auto detail = last_event(lines, " ERROR ", false)) return detail;
  return last_event(lines, " WARN ", true);
}

std::string shorten_detail(std::string_view detail) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < detail.size();) {
    // Tested before the next character is taken, so a text of exactly 400 characters comes back
    // whole and one of 401 is cut to 400 plus "...". The cut falls between characters, as `at`
    // moves by whole ones.
    if (characters == kDetailLimit) return std::string(detail.substr(0, at)) + "...";
    const auto c = platform::decode_utf8(detail.substr(at));
    // A byte that does not decode counts as one character, which also keeps the loop moving.
    at += c ? c->length : 1;
    ++characters;
  }
  return std::string(detail);
}

}  // namespace tavren::desktop
