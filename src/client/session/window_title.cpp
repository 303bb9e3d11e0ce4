/*
 * Chooses the desktop name for the viewer's title and builds the title from it. Trimming comes
 * before control characters are blanked, so a leading control survives as a blank: "\x01desk"
 * gives two blanks after the dash.
 */
#include "client/session/window_title.hpp"

#include "platform/text.hpp"

namespace tavren::client {
namespace {

constexpr std::string_view kProduct = "Tavren";
constexpr std::string_view kSeparator = " \u2014 ";

// Covers C0, DEL and C1; U+00A0 lies just above the range and is kept.
bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// The name with every control character as a blank; invalid bytes stand as U+FFFD.
std::string without_controls(std::string_view name) {
  const std::string text = platform::utf8_lossy(name);
  std::string out;
  out.reserve(text.size());
  for (std::string_view rest = text; !rest.empty();) {
    const auto c = platform::decode_utf8(rest);
    // A failed decode still advances by one byte, so the loop always ends.
    const std::size_t length = c ? c->length : 1;
    if (c && is_control(c->code_point)) {
      out += ' ';
    } else {
      out.append(rest.substr(0, length));
    }
    rest.remove_prefix(length);
  }
  return out;
}

}  // namespace

std::string window_title(std::optional<std::string_view> name) {
  std::string title(kProduct);
  if (!name) return title;
  const std::string_view trimmed = platform::trim_unicode_space(*name);
  if (trimmed.empty()) return title;
  title += kSeparator;
  title += without_controls(trimmed);
  return title;
}

std::string title_name(const SessionLaunch& launch,
                       const std::optional<std::string>& desktop_name) {
  // A blank name counts as missing, but one that is used is returned untrimmed.
  if (desktop_name && !platform::trim_unicode_space(*desktop_name).empty()) return *desktop_name;
  if (const auto* broker = std::get_if<BrokerLaunch>(&launch.value)) return broker->desktop;
  return std::get<TicketLaunch>(launch.value).grant.desktop.value;
}

}  // namespace tavren::client
