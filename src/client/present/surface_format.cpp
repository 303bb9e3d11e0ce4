/*
 * Names surface formats and present modes for logs, and picks one of each from what a surface
 * offers. The choosers are pure functions of their arguments: they search the offered list in
 * order, so its order decides between equally suitable formats, and they report a missing option
 * through the return value.
 */
#include "client/present/surface_format.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tavren::client {

// There is no default case, so a compiler that checks switches can point out a new enumerator
// without a name. A value outside the enum gives "Unknown".
std::string_view name(SurfaceFormat format) {
  switch (format) {
    case SurfaceFormat::Rgba8UnormSrgb:
      return "Rgba8UnormSrgb";
    case SurfaceFormat::Bgra8UnormSrgb:
      return "Bgra8UnormSrgb";
    case SurfaceFormat::Rgba8Unorm:
      return "Rgba8Unorm";
    case SurfaceFormat::Bgra8Unorm:
      return "Bgra8Unorm";
    case SurfaceFormat::Rgb10a2Unorm:
      return "Rgb10a2Unorm";
    case SurfaceFormat::Rgb10a2Uint:
      return "Rgb10a2Uint";
    case SurfaceFormat::Rgba16Float:
      return "Rgba16Float";
  }
  return "Unknown";
}

bool is_srgb(SurfaceFormat format) {
  return format == SurfaceFormat::Rgba8UnormSrgb || format == SurfaceFormat::Bgra8UnormSrgb;
}

// Counts the colour channels; the 2-bit alpha of the Rgb10a2 formats is left out.
uint32_t bits_per_channel(SurfaceFormat format) {
  switch (format) {
    case SurfaceFormat::Rgb10a2Unorm:
    case SurfaceFormat::Rgb10a2Uint:
      return 10;
    case SurfaceFormat::Rgba16Float:
      return 16;
    default:
      return 8;
  }
}

// Overload resolution on T picks the matching name(). The views stay valid because the names are
// string literals; an empty list gives "[]".
template <typename T>
static std::string bracketed(std::span<const T> items) {
  std::vector<std::string_view> names;
  for (const T& item : items)
    names.push_back(name(item));
  return fmt::format("[{}]", fmt::join(names, ", "));
}

std::string format_list(std::span<const SurfaceFormat> formats) {
  return bracketed(formats);
}

bool ten_bit_surface_wanted(const std::optional<std::string>& setting) {
  return !(setting && *setting == "0");
}

std::optional<SurfaceFormat> choose_surface_format(std::span<const SurfaceFormat> offered,
                                                   bool ten_bit_wanted) {
  // Also guards the front() call at the end.
  if (offered.empty()) return std::nullopt;
  if (ten_bit_wanted &&
      std::find(offered.begin(), offered.end(), SurfaceFormat::Rgb10a2Unorm) != offered.end()) {
    return SurfaceFormat::Rgb10a2Unorm;
  }
  // With [Bgra8Unorm, Rgba8UnormSrgb] this takes the second; with [Bgra8Unorm, Rgba8Unorm] it
  // falls back to Bgra8Unorm.
  const auto srgb = std::find_if(offered.begin(), offered.end(), is_srgb);
  return srgb != offered.end() ? *srgb : offered.front();
}

std::string_view name(SurfacePresentMode mode) {
  switch (mode) {
    case SurfacePresentMode::AutoVsync:
      return "AutoVsync";
    case SurfacePresentMode::Fifo:
      return "Fifo";
    case SurfacePresentMode::Immediate:
      return "Immediate";
  }
  return "Unknown";
}

std::string format_list(std::span<const SurfacePresentMode> modes) {
  return bracketed(modes);
}

// Without a request the offered modes are not looked at and both flags stay false. A refused
// request falls back to AutoVsync, and only `refused_immediate` tells it apart from no request.
PresentModeChoice choose_present_mode(bool immediate_requested,
                                      std::span<const SurfacePresentMode> offered) {
  if (!immediate_requested) return {};
  if (std::find(offered.begin(), offered.end(), SurfacePresentMode::Immediate) != offered.end()) {
    return {SurfacePresentMode::Immediate, true, false};
  }
  return {SurfacePresentMode::AutoVsync, false, true};
}

}  // namespace tavren::client
