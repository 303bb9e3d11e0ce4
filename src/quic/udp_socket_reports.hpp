#pragma once

#include <cstdint>

#include "platform/error.hpp"
#include "quic/settings_bridge.hpp"

namespace tavren::quic {

inline constexpr uint64_t kDefaultRecvBuffer = 2'097'152;
inline constexpr uint64_t kDefaultSendBuffer = 1'048'576;
inline constexpr uint32_t kDefaultDscp = 32;

// `TAVREN_DSCP` as a number 0 to 63; anything else is the default, silently.
uint32_t dscp_setting(const SettingLookup& lookup = default_lookup());

struct BufferSizes {
  uint64_t want_recv = 0;
  uint64_t got_recv = 0;  // as read back; 0 when it could not be read
  uint64_t want_send = 0;
  uint64_t got_send = 0;
};

// Warns when the receive buffer granted is under half of the one asked for.
void report_buffer_sizes(const BufferSizes& sizes);

// What the UDP layer can batch on one socket.
struct OffloadState {
  uint32_t gso_segments = 1;  // datagrams one send may carry; 1 means no send offload
  uint32_t gro_segments = 1;  // datagrams one receive may coalesce
  bool may_fragment = true;   // false once the don't-fragment bit is set
};

void report_offloads(const Result<OffloadState>& state, bool gso_enabled);

// The DSCP events after an attempt to mark the socket.
void report_dscp(uint32_t dscp, const Result<int>& read_back, const Status& set);

// What this platform does with a socket's DSCP (each system says its own): the same for
// every socket, so said once per process after the first attempt to mark one.
void dscp_platform_note();
void dscp_platform_note_once();

}  // namespace tavren::quic
