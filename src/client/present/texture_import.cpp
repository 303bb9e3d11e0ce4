/*
 * Writes a texture key as one line of text, such as "TextureKey { size: (64, 48), format: Nv12,
 * generation: 2 }".
 */
#include "client/present/native/texture_import.hpp"

#include <fmt/format.h>

namespace tavren::client {

std::string debug_form(const TextureKey& key) {
  const char* format = key.format == media::PixelFormat::P010   ? "P010"
                       : key.format == media::PixelFormat::Nv12 ? "Nv12"
                                                                : "Bgra8";
  // Doubled braces are fmt's escape for a literal one.
  return fmt::format("TextureKey {{ size: ({}, {}), format: {}, generation: {} }}", key.size.first,
                     key.size.second, format, key.generation);
}

}  // namespace tavren::client
