#pragma once

#include <memory>

#include "media/decode/frame_map.hpp"
#include "media/decode/frame_sink.hpp"
#include "media/decode/statistics_rings.hpp"

namespace tavren::media {

// The live viewer's sink: one window sink per host screen, its pictures into the window's
// frame map.
std::unique_ptr<FrameSink> window_frame_sink(std::shared_ptr<FrameMap> frame_map,
                                             std::shared_ptr<StatisticsRings> statistics);

}  // namespace tavren::media
