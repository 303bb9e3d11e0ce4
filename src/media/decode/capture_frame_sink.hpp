#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "media/decode/capture_results.hpp"
#include "media/decode/frame_sink.hpp"

namespace tavren::media {

// The output path, the burst count and what the capture sinks share with the run.
struct CaptureTarget {
  std::filesystem::path out_path;
  uint64_t burst = 0;  // each screen's first pictures also go to numbered files; 0 for none
  std::shared_ptr<CaptureResults> results = std::make_shared<CaptureResults>();
};

// The capture's sink: one capture sink per host screen, made when its first packet
// arrives, saving beside the target's output path.
std::unique_ptr<FrameSink> capture_frame_sink(CaptureTarget target);

}  // namespace tavren::media
