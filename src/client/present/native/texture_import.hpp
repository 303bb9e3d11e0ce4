#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "client/present/native/gl_handles.hpp"
#include "media/decode/decoded_frame.hpp"
#include "platform/error.hpp"

namespace tavren::client {

// What an imported decoder texture is: its size, format and the pool build it belongs to.
struct TextureKey {
  std::pair<uint32_t, uint32_t> size;
  media::PixelFormat format = media::PixelFormat::Nv12;
  uint64_t generation = 0;
  friend bool operator==(const TextureKey&, const TextureKey&) = default;
};

// "TextureKey { size: (1920, 1080), format: Nv12, generation: 3 }".
std::string debug_form(const TextureKey& key);

// The luma and chroma views of a decoder texture opened on the presenter's device.
struct ImportedPlanes {
  GlTexture luma;
  GlTexture chroma;
};

// Opens a decoder's shared texture by handle on the presenter's device, without a copy.
// On Windows this is OpenSharedHandle on the D3D12 device beneath the graphics library; a
// GL back end would use EXT_memory_object_win32. This machine has no shared decoder
// textures (the decoder reads frames back), so a presenter there has no importer.
class TextureImporter {
 public:
  virtual ~TextureImporter() = default;
  virtual Result<ImportedPlanes> open_shared_handle(media::GpuFrame::SharedHandle handle,
                                                    const TextureKey& key) = 0;
};

struct ImportedTexture {
  TextureKey key;
  ImportedPlanes planes;
};

}  // namespace tavren::client
