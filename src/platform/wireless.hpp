#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren::platform {

// One wireless interface as the kernel's wireless status lists it.
struct WirelessInterface {
  std::string name;
  std::string link_quality;  // as printed, without the trailing "."
  std::string signal_level;  // dBm as printed, without the trailing "."
};

inline const std::filesystem::path kWirelessStatusFile = "/proc/net/wireless";

// The wireless interfaces, or nothing when the status cannot be read at all (no
// wireless support in the kernel).
std::optional<std::vector<WirelessInterface>> wireless_interfaces(
    const std::filesystem::path& status_file = kWirelessStatusFile);

// Reads the status text: two heading lines, then "name: status quality level noise ...".
std::vector<WirelessInterface> parse_wireless_status(std::string_view text);

}  // namespace tavren::platform
