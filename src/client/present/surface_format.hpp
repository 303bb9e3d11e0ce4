#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavren::client {

// Pixel formats a window's render target may have, by the names the logs use.
enum class SurfaceFormat : uint8_t {
  Rgba8UnormSrgb,
  Bgra8UnormSrgb,
  Rgba8Unorm,
  Bgra8Unorm,
  Rgb10a2Unorm,
  Rgb10a2Uint,
  Rgba16Float,
};

std::string_view name(SurfaceFormat format);
bool is_srgb(SurfaceFormat format);
// 10, 16, or 8 for every other format.
uint32_t bits_per_channel(SurfaceFormat format);
// "[Rgb10a2Unorm, Rgba8UnormSrgb]".
std::string format_list(std::span<const SurfaceFormat> formats);

// A 10-bit surface is wanted unless the setting is exactly "0".
bool ten_bit_surface_wanted(const std::optional<std::string>& setting);

// The first offered Rgb10a2Unorm when 10-bit is wanted; else the first sRGB format; else
// the first offered. Nothing when nothing is offered.
std::optional<SurfaceFormat> choose_surface_format(std::span<const SurfaceFormat> offered,
                                                   bool ten_bit_wanted);

enum class SurfacePresentMode : uint8_t { AutoVsync, Fifo, Immediate };
std::string_view name(SurfacePresentMode mode);
std::string format_list(std::span<const SurfacePresentMode> modes);

struct PresentModeChoice {
  SurfacePresentMode mode = SurfacePresentMode::AutoVsync;
  bool granted_immediate = false;  // immediate asked for and used
  bool refused_immediate = false;  // immediate asked for but not offered
};
PresentModeChoice choose_present_mode(bool immediate_requested,
                                      std::span<const SurfacePresentMode> offered);

}  // namespace tavren::client
