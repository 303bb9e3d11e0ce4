/*
 * Decodes the PNG of the window icon into RGBA pixels with stb_image; a failure is logged and
 * gives an empty result instead of stopping the program.
 */
#include "desktop/window/style/window_icon.hpp"

#include <stb_image.h>

#include <fmt/format.h>

#include "env/log.hpp"

namespace tavren::desktop::style {

std::optional<WindowIcon> decode_window_icon(std::span<const uint8_t> png) {
  int width = 0;
  int height = 0;
  int channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(png.data(), int(png.size()), &width, &height, &channels,
                                          STBI_rgb_alpha);
  if (pixels == nullptr) {
    const char* reason = stbi_failure_reason();
    log::warn(kStyleTarget, fmt::format("the bundled icon did not decode: {}",
                                        reason != nullptr ? reason : "unknown error"));
    return std::nullopt;
  }
  WindowIcon icon;
  icon.width = uint32_t(width);
  icon.height = uint32_t(height);
  // Copied because the buffer is stb's and is freed next. Four bytes a pixel holds for any PNG,
  // since STBI_rgb_alpha forces them; channels only reports the file's own count.
  icon.rgba.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
  stbi_image_free(pixels);
  return icon;
}

}  // namespace tavren::desktop::style
