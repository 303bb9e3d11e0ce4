#pragma once

#include <cstdint>
#include <string>

#include "client/present/surface_format.hpp"

namespace tavren::client {

struct SurfaceConfiguration {
  SurfaceFormat format = SurfaceFormat::Rgba8UnormSrgb;
  uint32_t width = 1;  // clamped to the device's largest texture
  uint32_t height = 1;
  SurfacePresentMode present_mode = SurfacePresentMode::AutoVsync;
};

// What asking for the next surface texture gave.
enum class AcquireStatus { Acquired, Suboptimal, Timeout, Occluded, Outdated, Lost, Validation };
struct AcquireOutcome {
  AcquireStatus status = AcquireStatus::Acquired;
  std::string error;  // for Validation
};

}  // namespace tavren::client
