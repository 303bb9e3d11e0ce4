#pragma once

#include <filesystem>
#include <memory>

#include "media/decode/capture_results.hpp"
#include "media/decode/frame_sink.hpp"

namespace tavren::media {

// The output path and what the capture sinks share with the run.
struct CaptureTarget {
  std::filesystem::path out_path;
  std::shared_ptr<CaptureResults> results = std::make_shared<CaptureResults>();
};

// The capture's sink: one capture sink per host screen, made when its first packet
// arrives, saving beside the target's output path.
std::unique_ptr<FrameSink> capture_frame_sink(CaptureTarget target);

}  // namespace tavren::media
