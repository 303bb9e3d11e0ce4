/*
 * Turns the wireless status text into one record per interface, keeping the readings as text. A
 * file that cannot be read gives nothing, while one with only headings gives an empty list.
 */
#include "platform/wireless.hpp"

#include <sstream>

#include "platform/files.hpp"

namespace tavren::platform {
namespace {

std::string without_trailing_dot(std::string value) {
  if (!value.empty() && value.back() == '.') value.pop_back();
  return value;
}

}  // namespace

std::vector<WirelessInterface> parse_wireless_status(std::string_view text) {
  std::vector<WirelessInterface> interfaces;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    // Heading lines have a "|" before any ":"; interface lines start with "name:".
    const auto colon = line.find(':');
    // Without a "|" the search gives npos, which is greater than any colon position, so interface
    // lines pass.
    if (colon == std::string::npos || line.find('|') < colon) continue;
    std::istringstream name_part(line.substr(0, colon));
    WirelessInterface interface;
    if (!(name_part >> interface.name)) continue;
    std::istringstream values(line.substr(colon + 1));
    std::string status;
    std::string quality;
    std::string level;
    // For "wlan0: 0000 54. -56." this ends as quality "54" and level "-56"; fields missing from a
    // short line stay empty.
    values >> status >> quality >> level;
    interface.link_quality = without_trailing_dot(quality);
    interface.signal_level = without_trailing_dot(level);
    interfaces.push_back(std::move(interface));
  }
  return interfaces;
}

std::optional<std::vector<WirelessInterface>> wireless_interfaces(
    const std::filesystem::path& status_file) {
  const auto text = read_file(status_file);
  if (!text) return std::nullopt;
  return parse_wireless_status(*text);
}

}  // namespace tavren::platform
