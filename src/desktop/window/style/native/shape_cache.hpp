#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>

// ImGui builds a rounded shape's outline, anti-aliased fringe and triangles anew on every call,
// which made a list of buttons the window's main cost. A shape of a given look and size is
// built once per ImGui context into a scratch list, and afterwards its vertices are copied
// into place.
namespace tavren::desktop::style {

struct ShapeKey {
  std::uint32_t look = 0;  // the caller's: kind, state and colours
  float width = 0.0f;
  float height = 0.0f;
  friend bool operator==(const ShapeKey&, const ShapeKey&) = default;
};

struct CachedShape;

// The shape built for `key` on this context (and `draw`'s flags), if any.
const CachedShape* find_shape(const ImDrawList& draw, const ShapeKey& key);
// Builds the shape `paint` draws at the origin and keeps it.
const CachedShape& keep_shape(const ImDrawList& draw, const ShapeKey& key,
                              const std::function<void(ImDrawList&)>& paint);
// Appends the shape's triangles with the origin moved to `at`.
void paste_shape(ImDrawList& draw, const CachedShape& shape, ImVec2 at);

// Paints what `paint` draws at the origin, moved to `at`, from the cache.
template <typename Paint>
void paint_cached(ImDrawList& draw, ImVec2 at, const ShapeKey& key, Paint&& paint) {
  const CachedShape* shape = find_shape(draw, key);
  if (shape == nullptr) shape = &keep_shape(draw, key, paint);
  paste_shape(draw, *shape, at);
}

}  // namespace tavren::desktop::style
