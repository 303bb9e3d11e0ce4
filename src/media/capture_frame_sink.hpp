#pragma once

#include <memory>

#include "media/capture_session.hpp"
#include "media/session/decode_thread.hpp"

namespace tavren::media {

// The decode thread's sink in a capture: one capture sink per host screen, made when its
// first packet arrives, saving beside the target's output path.
std::unique_ptr<FrameSink> capture_frame_sink(CaptureTarget target);

}  // namespace tavren::media
