#pragma once

// A media host that streams recorded video: it accepts the session with its monitors, then
// sends every monitor the next packet of that monitor's own recording each period, starting
// the recording over at its end, until the client goes. Monitors may use different codecs,
// so one session can carry, say, RLE on one screen and AV1 on the other.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "peers/media_host_script.hpp"

namespace tavren::testing {

struct RecordedMonitor {
  uint16_t id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  // In decode order, the first a keyframe; the host stamps the monitor and the time.
  std::vector<protocol::EncodedPacket> packets;
};

// A packet file (tests/support/media_fixtures.hpp) shown on monitor `id` at its own size; no
// packets when the file cannot be read.
RecordedMonitor recorded_file(uint16_t id, const std::filesystem::path& file);
// A committed fixture (tests/fixtures/video/`name`), as recorded_file.
RecordedMonitor recorded_fixture(uint16_t id, std::string_view name);
// The first `count` pictures of the host's moving pattern (pattern_host_script.hpp) as
// RLE keyframes.
RecordedMonitor recorded_pattern(uint16_t id, uint32_t width, uint32_t height, size_t count);

struct RecordedHostOptions {
  std::vector<RecordedMonitor> monitors;
  std::chrono::milliseconds period{33};
  // Grants 10-bit video to a client that asks for it.
  bool ten_bit = false;
};

class RecordedHostScript : public MediaHostScript {
 public:
  explicit RecordedHostScript(RecordedHostOptions options) : options_(std::move(options)) {}
  asio::awaitable<void> play(MediaHostStream& stream) override;

 private:
  asio::awaitable<void> send_recordings(MediaHostStream& stream);

  RecordedHostOptions options_;
};

}  // namespace tavren::testing
