#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tavren::client_settings {

// The ten viewer choices, stored installation-wide and per destination.
struct ViewerChoices {
  std::optional<std::uint32_t> max_fps;
  std::optional<bool> mute_unfocused;
  std::optional<bool> ten_bit;
  std::optional<bool> reduce_color;
  std::optional<bool> fps_in_title;
  std::optional<bool> swap_ctrl_meta;
  std::optional<bool> throttle_unfocused;
  std::optional<bool> full_resolution;
  std::optional<std::uint16_t> max_monitors;
  std::optional<std::string> codec;

  bool operator==(const ViewerChoices&) const = default;
};

// The choices remembered for one destination.
struct Destination : ViewerChoices {
  std::uint64_t last_used_unix_ms = 0;  // 0: never recorded

  bool operator==(const Destination&) const = default;
};

// A connection saved in the launcher, filed under its `id`.
struct Connection {
  std::string id;
  std::string name;
  std::string broker;
  std::string tenant;
  std::string desktop;
  std::optional<std::string> portal;
  std::optional<std::string> host_id;
  std::uint64_t last_used_unix_ms = 0;

  bool operator==(const Connection&) const = default;
};

// The whole client settings file. Maps are ordered by the keys' bytes.
struct Settings : ViewerChoices {
  std::map<std::string, Destination> destinations;
  std::map<std::string, Connection> connections;

  bool operator==(const Settings&) const = default;
};

}  // namespace tavren::client_settings
