/*
 * Finds the host in the viewer's grant event by consuming each line from the left, piece by piece.
 * The helpers shorten the caller's view as they match, so their order in host_of_grant is the
 * order of the fields, and the first piece that does not fit rejects the line.
 */
#include "desktop/viewer/granted_host.hpp"

#include <cctype>

#include <fmt/format.h>

#include "env/log_targets.hpp"
#include "platform/text.hpp"

namespace tavren::desktop {
namespace {

// yyyy-mm-ddThh:mm:ss.ffffffZ, the logger's time stamp.
bool takes_time_stamp(std::string_view& line) {
  constexpr std::string_view kForm = "0000-00-00T00:00:00.000000Z";
  if (line.size() < kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    // A '0' in the form stands for any digit, and every other character must match itself; the
    // ranges are not checked, so month 99 passes.
    if (kForm[i] == '0' ? !digit : line[i] != kForm[i]) return false;
  }
  line.remove_prefix(kForm.size());
  return true;
}

bool takes(std::string_view& line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return false;
  line.remove_prefix(prefix.size());
  return true;
}

// The characters up to the first Unicode white space.
std::string_view takes_word(std::string_view& line) {
  std::size_t at = 0;
  while (at < line.size()) {
    const auto c = platform::decode_utf8(line.substr(at));
    // A byte that is not valid UTF-8 belongs to the word instead of ending it.
    if (!c) {
      ++at;
      continue;
    }
    if (platform::is_unicode_space(c->code_point)) break;
    at += c->length;
  }
  const std::string_view word = line.substr(0, at);
  line.remove_prefix(at);
  return word;
}

std::optional<std::string> host_of_grant(std::string_view line) {
  // Built once, on the first call. The match starts right after the time stamp, so the same words
  // further along in another event do not count.
  static const std::string kHead =
      fmt::format("  INFO {}: {} session=", log::kClientTarget, kGrantedMessage);
  if (!takes_time_stamp(line) || !takes(line, kHead)) return std::nullopt;
  takes_word(line);  // the session
  if (!takes(line, " host=")) return std::nullopt;
  const std::string_view host = takes_word(line);
  // takes_word stops at any white space, but the logger's fields are parted by a plain space, so a
  // host followed by a tab, for instance, is refused. " host=desk7 x=1" gives "desk7".
  if (host.empty() || !(line.empty() || line.front() == ' ')) return std::nullopt;
  return std::string(host);
}

}  // namespace

std::optional<std::string> granted_host(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (auto host = host_of_grant(line)) return host;
  }
  return std::nullopt;
}

}  // namespace tavren::desktop
