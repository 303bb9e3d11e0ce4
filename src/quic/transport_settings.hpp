#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "quic/congestion_choice.hpp"
#include "quic/settings_bridge.hpp"

namespace tavren::quic {

// The QUIC implementation's name as the transport events show it.
inline constexpr std::string_view kQuicImplementation = "ngtcp2";

// The transport parameters of every connection. An absent window or idle timeout could
// not be represented as a QUIC value and is left to the implementation.
struct TransportSettings {
  std::optional<uint64_t> stream_receive_window;
  std::optional<uint64_t> connection_receive_window;
  CongestionChoice congestion;
  bool segmentation_offload = true;
  std::optional<std::chrono::milliseconds> idle_timeout;
  std::chrono::milliseconds keep_alive{4000};
  uint64_t datagram_send_buffer = 262'144;
  std::optional<uint64_t> datagram_receive_buffer;  // absent: datagrams are refused
};

// Builds the settings from the lookup, logging what it chose. Never fails.
TransportSettings transport_settings(const SettingLookup& lookup = default_lookup());

inline std::shared_ptr<const TransportSettings> shared_transport_settings(
    const SettingLookup& lookup = default_lookup()) {
  return std::make_shared<const TransportSettings>(transport_settings(lookup));
}

// "0", "no", "off" and "false" (trimmed, any case) are off; everything else is on.
bool gso_setting_on(const std::optional<std::string>& value);
bool gso_enabled(const SettingLookup& lookup = default_lookup());

// The largest DATAGRAM frame offered when datagrams are on.
inline constexpr uint64_t kMaxDatagramFrameSize = 65'535;

}  // namespace tavren::quic
