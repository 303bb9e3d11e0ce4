#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "media/decode/capture_results.hpp"
#include "media/decode/monitor_decoders.hpp"

namespace tavren::media {

// Where the capture sink's lines go: standard output unless a test listens.
using CaptureLinePrinter = std::function<void(std::string_view line)>;
CaptureLinePrinter stdout_printer();

// What the capture run's sink keeps for one monitor.
struct CaptureSinkState {
  std::filesystem::path path;  // this monitor's capture path
  uint64_t save_at = 1;        // the CPU picture written to `path`
  uint64_t burst = 0;          // pictures also written to numbered files; 0 for none
  uint64_t count = 0;          // CPU pictures decoded so far
  uint16_t monitor_id = 0;
  std::shared_ptr<CaptureResults> results;
  CaptureLinePrinter print = stdout_printer();
};

// A monitor's state from the run's capture path and its burst count.
CaptureSinkState new_capture_monitor(const std::filesystem::path& capture_path, uint16_t monitor_id,
                                     uint64_t burst, std::shared_ptr<CaptureResults> results);

// Decodes one packet and writes the pictures the run asked for: the burst files, then
// the first picture to the capture path. Returns the picture (or none) for the caller to
// test and drop. A failed capture write is reported to the run, which ends with it.
MaybeFrame decode_for_capture(MonitorDecoders& decoders, CaptureSinkState& sink,
                              const protocol::EncodedPacket& packet);

}  // namespace tavren::media
