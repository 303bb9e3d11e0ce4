#pragma once

#include <cstddef>
#include <cstdint>

namespace tavren::media {

// One plane of a picture as a decoder left it.
struct PlaneView {
  const uint8_t* data = nullptr;
  size_t length = 0;  // bytes readable from data
  size_t stride = 0;

  // Whether `rows` rows of `row_bytes` each lie inside the plane.
  bool holds(size_t row_bytes, size_t rows) const {
    return rows == 0 || (stride >= row_bytes && (rows - 1) * stride + row_bytes <= length);
  }

  friend bool operator==(const PlaneView&, const PlaneView&) = default;
};

}  // namespace tavren::media
