#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <ngtcp2/ngtcp2.h>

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

// Writes the settings into ngtcp2's structures, which the caller has filled with
// ngtcp2_settings_default and ngtcp2_transport_params_default. ngtcp2's own flow-control
// defaults are 0, which would stall every stream, so an unrepresentable window is
// replaced by the built-in default rather than left at 0. The keep-alive goes to
// ngtcp2_conn_set_keep_alive_timeout once the connection exists.
void apply_to_ngtcp2(const TransportSettings& settings, ngtcp2_settings& ng_settings,
                     ngtcp2_transport_params& params);

}  // namespace tavren::quic
