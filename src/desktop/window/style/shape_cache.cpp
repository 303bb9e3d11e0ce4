#include "desktop/window/style/native/shape_cache.hpp"

#include <imgui.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "desktop/window/native/imgui_steering.hpp"

namespace tavren::desktop::style {

struct CachedShape {
  std::vector<ImDrawVert> vertices;
  std::vector<ImDrawIdx> indices;
};

namespace {

// More looks than the window ever shows at once; past it the cache starts again.
constexpr std::size_t kMostShapes = 512;
// Marks the context hook that owns a context's cache.
constexpr ImGuiID kCacheOwner = 0x54617673;  // "Tavs"

struct FullKey {
  ShapeKey shape;
  ImDrawListFlags flags = 0;
  friend bool operator==(const FullKey&, const FullKey&) = default;
};

struct FullKeyHash {
  std::size_t operator()(const FullKey& key) const {
    const float values[] = {key.shape.width, key.shape.height};
    return std::size_t(hash_bytes(values, sizeof values, key.shape.look ^ ImGuiID(key.flags)));
  }
};

struct ShapeCache {
  ImVec2 white_pixel{-1.0f, -1.0f};  // the atlas the shapes' texture coordinates point into
  std::unordered_map<FullKey, CachedShape, FullKeyHash> shapes;
};

// The current context's cache, made on first use and freed when the context is destroyed.
ShapeCache& context_cache() {
  if (void* kept = context_store(kCacheOwner)) return *static_cast<ShapeCache*>(kept);
  auto cache = std::make_unique<ShapeCache>();
  keep_context_store(kCacheOwner, cache.get(),
                     [](void* store) { delete static_cast<ShapeCache*>(store); });
  return *cache.release();
}

// The cache, emptied when the font atlas (and with it the white pixel) changed.
ShapeCache& current_cache() {
  ShapeCache& cache = context_cache();
  const ImVec2 white = ImGui::GetFontTexUvWhitePixel();
  if (white.x != cache.white_pixel.x || white.y != cache.white_pixel.y) {
    cache.shapes.clear();
    cache.white_pixel = white;
  }
  return cache;
}

}  // namespace

const CachedShape* find_shape(const ImDrawList& draw, const ShapeKey& key) {
  ShapeCache& cache = current_cache();
  const auto found = cache.shapes.find(FullKey{key, draw.Flags});
  return found == cache.shapes.end() ? nullptr : &found->second;
}

const CachedShape& keep_shape(const ImDrawList& draw, const ShapeKey& key,
                              const std::function<void(ImDrawList&)>& paint) {
  ImDrawList scratch(ImGui::GetDrawListSharedData());
  scratch._ResetForNewFrame();
  scratch.PushClipRectFullScreen();
  scratch.Flags = draw.Flags;
  paint(scratch);
  CachedShape shape;
  shape.vertices.assign(scratch.VtxBuffer.begin(), scratch.VtxBuffer.end());
  shape.indices.assign(scratch.IdxBuffer.begin(), scratch.IdxBuffer.end());
  ShapeCache& cache = current_cache();
  if (cache.shapes.size() >= kMostShapes) cache.shapes.clear();
  return cache.shapes.insert_or_assign(FullKey{key, draw.Flags}, std::move(shape)).first->second;
}

void paste_shape(ImDrawList& draw, const CachedShape& shape, ImVec2 at) {
  const int vertex_count = int(shape.vertices.size());
  const int index_count = int(shape.indices.size());
  draw.PrimReserve(index_count, vertex_count);
  // After the reserve: it may have started a new vertex range. Local pointers let the
  // compiler keep them in registers (stores through them could alias the list's own).
  const auto base = ImDrawIdx(draw._VtxCurrentIdx);
  ImDrawVert* vertex = draw._VtxWritePtr;
  for (const ImDrawVert& from : shape.vertices) {
    *vertex = from;
    vertex->pos.x += at.x;
    vertex->pos.y += at.y;
    ++vertex;
  }
  ImDrawIdx* index = draw._IdxWritePtr;
  for (ImDrawIdx from : shape.indices)
    *index++ = ImDrawIdx(base + from);
  draw._VtxWritePtr = vertex;
  draw._IdxWritePtr = index;
  draw._VtxCurrentIdx += unsigned(vertex_count);
}

}  // namespace tavren::desktop::style
