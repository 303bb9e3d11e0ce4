#include "client/window/icon/icon_png.hpp"

#include <png.h>

#include <cstring>
#include <memory>
#include <string_view>

#include <fmt/format.h>

namespace tavren::client {
namespace {

struct ImageReleaser {
  void operator()(png_image* image) const { png_image_free(image); }
};

// The layout as the file's header gives it, which the decoder has checked by then: the
// colour type at byte 25 and the bit depth at byte 24 of a PNG.
std::string_view colour_type_name(uint8_t type) {
  switch (type) {
    case PNG_COLOR_TYPE_GRAY:
      return "GRAY";
    case PNG_COLOR_TYPE_RGB:
      return "RGB";
    case PNG_COLOR_TYPE_PALETTE:
      return "PALETTE";
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return "GRAY_ALPHA";
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return "RGB_ALPHA";
    default:
      return "UNKNOWN";
  }
}

constexpr size_t kBitDepthAt = 24;
constexpr size_t kColourTypeAt = 25;

}  // namespace

Result<IconPixels> decode_icon_png(std::span<const uint8_t> png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  const std::unique_ptr<png_image, ImageReleaser> release(&image);
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
    return Error(image.message);
  }
  const uint8_t depth = png[kBitDepthAt];
  const uint8_t type = png[kColourTypeAt];
  if (depth != 8 || type != PNG_COLOR_TYPE_RGB_ALPHA) {
    return Error(fmt::format("expected 8-bit RGBA, got {}/{}", colour_type_name(type), depth));
  }
  image.format = PNG_FORMAT_RGBA;
  IconPixels pixels{std::vector<uint8_t>(PNG_IMAGE_SIZE(image)), image.width, image.height};
  if (png_image_finish_read(&image, nullptr, pixels.rgba.data(), 0, nullptr) == 0) {
    return Error(image.message);
  }
  return pixels;
}

}  // namespace tavren::client
