#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "client/present/native/gl_handles.hpp"
#include "media/decode/decoded_frame.hpp"
#include "media/decode/pixel_format.hpp"

namespace tavren::client {

// The textures a planar frame is uploaded into: luma (R8, or R16 for P010) at the video
// size and chroma (RG8 or RG16) at the halves rounded up, the layout every producer of
// planar frames here uses; for I420, U in `chroma` and V in `chroma_v`, R8 each.
struct PlaneTextures {
  media::PixelFormat format = media::PixelFormat::Nv12;
  uint32_t width = 0;
  uint32_t height = 0;
  GlTexture luma;
  GlTexture chroma;
  GlTexture chroma_v;  // I420 only
};

PlaneTextures make_plane_textures(media::PixelFormat format, uint32_t width, uint32_t height);
// The sRGB texture BGRA frames are uploaded into, black at first; it samples them as RGB and
// opaque.
GlTexture make_source_texture(uint32_t width, uint32_t height);

// Uploads the luma plane from the front of `data` and the chroma plane from what follows.
// Only the bytes present are read: a short plane fills its whole rows and the pixels of a
// last partial row, and leaves the rest of the texture as it was.
void upload_planes(const PlaneTextures& planes, std::span<const uint8_t> data);
// Uploads an I420 picture into Nv12 textures: the luma straight from the decoder's rows, the
// two chroma planes interleaved through `staging`, so that drawing samples two textures, not
// three. Planes that hold fewer rows than the texture fill the rows both hold and leave the
// rest as it was.
void upload_planes(const PlaneTextures& planes, const media::PlanarPicture& picture,
                   std::vector<uint8_t>& staging);

// The BGRA picture's bytes into the source texture unconverted: whole rows, then the whole
// pixels of a last partial row; the rest of the texture keeps its contents.
void upload_source(const GlTexture& texture, std::span<const uint8_t> bgra, uint32_t width,
                   uint32_t height);

}  // namespace tavren::client
