#pragma once

#include <cstdint>
#include <string_view>

#include "quic/settings_bridge.hpp"

namespace tavren::quic {

enum class ControllerRole { sender, forwarder };

std::string_view role_name(ControllerRole role);

struct CopaConfig {
  double delta = 0.04;
};

struct BoundedConfig {
  ControllerRole role = ControllerRole::sender;
  double floor_rate = 0.0;  // bytes per second, forwarder only
  double bdp_multiple = 4.0;
  uint64_t target_queue_ms = 250;
};

// Parameter readers: each reads the lookup anew and never logs.
double copa_delta(const SettingLookup& lookup = default_lookup());
BoundedConfig forwarder_bounds(const SettingLookup& lookup = default_lookup());
BoundedConfig sender_bounds(const SettingLookup& lookup = default_lookup());

}  // namespace tavren::quic
