/*
 * Converts a decoded frame to RGBA and has libpng write it to a stdio file. The conversion comes
 * before the file is opened, so a frame that cannot be converted leaves an existing file
 * untouched.
 */
#include "media/decode/png_writer.hpp"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "media/decode/bt709_to_rgba.hpp"
#include "platform/native_path.hpp"
#include "platform/stdio_file.hpp"

namespace tavren::media {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct ImageReleaser {
  void operator()(png_image* image) const { png_image_free(image); }
};

Error system_error(const std::filesystem::path& path, std::string_view doing) {
  // Reads errno first, so call this straight after the failed call.
  return Error(std::strerror(errno)).context(std::string(doing) + " " + platform::path_text(path));
}

Status encode(std::FILE* file, const CpuFrame& frame, const std::vector<uint8_t>& rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = frame.width;
  image.height = frame.height;
  image.format = PNG_FORMAT_RGBA;
  // Frees what libpng attached to the image, not the struct itself, which is on the stack. The
  // error text is copied out before this runs.
  const std::unique_ptr<png_image, ImageReleaser> release(&image);
  if (png_image_write_to_stdio(&image, file, 0, rgba.data(), 0, nullptr) == 0) {
    return Error(image.message);
  }
  return success();
}

}  // namespace

Status write_frame_png(const std::filesystem::path& path, const CpuFrame& frame) {
  TAVREN_ASSIGN_OR_RETURN(const std::vector<uint8_t> rgba, frame_to_rgba(frame));
  File file(platform::open_stdio_file(path, "wb"));
  if (!file) return system_error(path, "cannot create");
  std::setvbuf(file.get(), nullptr, _IOFBF, 8192);
  TAVREN_RETURN_IF_ERROR(encode(file.get(), frame, rgba));
  if (std::fflush(file.get()) != 0) return system_error(path, "cannot write");
  // Ownership is released first so that the deleter does not close the file again.
  if (std::fclose(file.release()) != 0) return system_error(path, "cannot close");
  return success();
}

}  // namespace tavren::media
