/*
 * Creates the textures for decoded pictures and copies picture bytes into them. Size and format
 * are fixed at creation and uploads only overwrite pixels, so a picture of another size or format
 * needs new textures. One upload_planes takes a packed buffer with luma first, the other takes
 * separate planes with strides. Both limit the copy to the lengths they are given, so a short
 * picture leaves the remaining pixels as they were. Everything here needs a current GL context and
 * unbinds the texture it worked on.
 */
#include "client/present/native/frame_upload.hpp"

#include <algorithm>
#include <vector>

namespace tavren::client {
namespace {

// bytes_per_pixel must match format and type: offsets and row counts are computed from it, while
// GL reads memory according to the other two.
struct PlaneLayout {
  GLenum internal_format;
  GLenum format;
  GLenum type;
  uint32_t bytes_per_pixel;
};

PlaneLayout luma_layout(media::PixelFormat format) {
  if (format == media::PixelFormat::P010) return {GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2};
  return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1};
}

// P010 has two 16-bit samples per chroma pixel, hence 4 bytes. I420 has one 8-bit sample per
// texture, and any other format is taken as an 8-bit pair.
PlaneLayout chroma_layout(media::PixelFormat format) {
  if (format == media::PixelFormat::P010) return {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4};
  if (format == media::PixelFormat::I420) return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1};
  return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2};
}

GlTexture make_plane(const PlaneLayout& layout, uint32_t width, uint32_t height) {
  GlTexture texture = make_texture();
  gl::BindTexture(GL_TEXTURE_2D, texture.get());
  // Only level 0 is ever filled; the limit makes the texture complete without further levels.
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // The null pointer only reserves storage, so the contents are undefined until the first upload.
  gl::TexImage2D(GL_TEXTURE_2D, 0, GLint(layout.internal_format), GLsizei(width), GLsizei(height),
                 0, layout.format, layout.type, nullptr);
  gl::BindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

// Rounds up so that an odd last column or row still has chroma: 5 gives 3. Unlike (extent + 1) /
// 2, it cannot overflow.
uint32_t half_up(uint32_t extent) {
  return extent / 2 + extent % 2;
}

// Writes the rows `bytes` holds: whole rows first, then the whole pixels of a partial row.
// 16-bit samples are little-endian in the frame, as GL reads them on this machine.
void upload_rows(const GlTexture& texture, const PlaneLayout& layout, uint32_t width,
                 uint32_t height, std::span<const uint8_t> bytes) {
  const size_t row_bytes = size_t{width} * layout.bytes_per_pixel;
  if (row_bytes == 0) return;
  // With width 4 and 2 bytes per pixel a row is 8 bytes, so 21 bytes make 2 whole rows; the 5 left
  // over make 2 pixels of the third, and the odd byte is dropped.
  const size_t whole_rows = std::min<size_t>(height, bytes.size() / row_bytes);
  gl::BindTexture(GL_TEXTURE_2D, texture.get());
  // Rows are packed without padding, whereas GL's default alignment of 4 would skip bytes after a
  // row whose size is not a multiple of 4. A row length of 0 means the upload's own width.
  gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl::PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (whole_rows > 0) {
    gl::TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(whole_rows), layout.format,
                      layout.type, bytes.data());
  }
  if (whole_rows < height) {
    const size_t rest = bytes.size() - whole_rows * row_bytes;
    const size_t pixels = std::min<size_t>(width, rest / layout.bytes_per_pixel);
    if (pixels > 0) {
      gl::TexSubImage2D(GL_TEXTURE_2D, 0, 0, GLint(whole_rows), GLsizei(pixels), 1, layout.format,
                        layout.type, bytes.data() + whole_rows * row_bytes);
    }
  }
  gl::BindTexture(GL_TEXTURE_2D, 0);
}

// How many rows of `row_bytes` lie whole inside `plane`, at most `height`.
size_t whole_rows(const media::PlaneView& plane, size_t row_bytes, uint32_t height) {
  // The length check also keeps the subtraction below from wrapping, and the stride check rules
  // out a stride of 0.
  if (row_bytes == 0 || plane.data == nullptr || plane.stride < row_bytes ||
      plane.length < row_bytes) {
    return 0;
  }
  // The last row needs only its own bytes, not a full stride: length 28, stride 10 and rows of 8
  // bytes give 20 / 10 + 1 = 3 rows.
  return std::min<size_t>(height, (plane.length - row_bytes) / plane.stride + 1);
}

// Writes the whole rows of `plane` that lie inside it, read in place at its stride.
void upload_plane(const GlTexture& texture, const PlaneLayout& layout, uint32_t width,
                  uint32_t height, const media::PlaneView& plane) {
  const size_t row_bytes = size_t{width} * layout.bytes_per_pixel;
  // GL_UNPACK_ROW_LENGTH counts pixels, so a stride that is not a whole number of pixels cannot be
  // expressed; the texture then keeps its old contents.
  if (plane.stride % layout.bytes_per_pixel != 0) return;
  const size_t rows = whole_rows(plane, row_bytes, height);
  if (rows == 0) return;
  gl::BindTexture(GL_TEXTURE_2D, texture.get());
  gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl::PixelStorei(GL_UNPACK_ROW_LENGTH, GLint(plane.stride / layout.bytes_per_pixel));
  gl::TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(rows), layout.format,
                    layout.type, plane.data);
  // Unpack settings belong to the context, so the row length is reset for later uploads.
  gl::PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl::BindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

PlaneTextures make_plane_textures(media::PixelFormat format, uint32_t width, uint32_t height) {
  PlaneTextures planes;
  planes.format = format;
  planes.width = width;
  planes.height = height;
  planes.luma = make_plane(luma_layout(format), width, height);
  planes.chroma = make_plane(chroma_layout(format), half_up(width), half_up(height));
  // Only I420 gets a separate texture for its second chroma component; the other formats hold both
  // in chroma.
  if (format == media::PixelFormat::I420) {
    planes.chroma_v = make_plane(chroma_layout(format), half_up(width), half_up(height));
  }
  return planes;
}

GlTexture make_source_texture(uint32_t width, uint32_t height) {
  GlTexture texture = make_texture();
  gl::BindTexture(GL_TEXTURE_2D, texture.get());
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // The picture's bytes go in as they come; sampling puts them in order and makes them opaque.
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  // Black where a short picture leaves pixels unwritten.
  const std::vector<uint8_t> black(size_t{width} * height * 4, 0);
  // The sRGB internal format makes sampling return linear values.
  gl::TexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, GLsizei(width), GLsizei(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, black.data());
  gl::BindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

void upload_planes(const PlaneTextures& planes, std::span<const uint8_t> data) {
  const PlaneLayout luma = luma_layout(planes.format);
  // Widening the first factor makes the whole product size_t, so it does not wrap at 32 bits where
  // size_t is wider.
  const size_t luma_bytes = size_t{planes.width} * luma.bytes_per_pixel * planes.height;
  upload_rows(planes.luma, luma, planes.width, planes.height,
              data.first(std::min(data.size(), luma_bytes)));
  // A buffer that ends within the luma leaves the chroma texture untouched.
  if (data.size() > luma_bytes) {
    upload_rows(planes.chroma, chroma_layout(planes.format), half_up(planes.width),
                half_up(planes.height), data.subspan(luma_bytes));
  }
}

void upload_planes(const PlaneTextures& planes, const media::PlanarPicture& picture,
                   std::vector<uint8_t>& staging) {
  upload_plane(planes.luma, luma_layout(planes.format), planes.width, planes.height,
               picture.planes[0]);
  const uint32_t chroma_width = half_up(planes.width);
  const media::PlaneView& u = picture.planes[1];
  const media::PlaneView& v = picture.planes[2];
  // Taking the smaller count means each row written has both a U and a V row to read. Chroma
  // samples are read as single bytes here.
  const size_t rows = std::min(whole_rows(u, chroma_width, half_up(planes.height)),
                               whole_rows(v, chroma_width, half_up(planes.height)));
  // Reusing the caller's buffer saves an allocation per picture once it has grown. Resizing to the
  // exact length also keeps rows of an earlier, taller picture out of the upload.
  staging.resize(rows * chroma_width * 2);
  uint8_t* out = staging.data();
  // Interleaves the planes: U bytes 1 2 and V bytes 9 8 become 1 9 2 8. These pairs suit the
  // two-byte chroma layout, so the textures must have been made with a format that uses it.
  for (size_t y = 0; y < rows; ++y) {
    const uint8_t* u_row = u.data + y * u.stride;
    const uint8_t* v_row = v.data + y * v.stride;
    for (size_t x = 0; x < chroma_width; ++x) {
      *out++ = u_row[x];
      *out++ = v_row[x];
    }
  }
  upload_rows(planes.chroma, chroma_layout(planes.format), chroma_width, half_up(planes.height),
              staging);
}

// Blue-first bytes are sent as GL_RGBA, so the texture must come from make_source_texture, whose
// swizzle exchanges red and blue when it is sampled.
void upload_source(const GlTexture& texture, std::span<const uint8_t> bgra, uint32_t width,
                   uint32_t height) {
  upload_rows(texture, {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4}, width, height, bgra);
}

}  // namespace tavren::client
