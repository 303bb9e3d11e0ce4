#pragma once

// Dense matrices over GF(2^8), row-major.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"

namespace tavren::media {

class GfMatrix {
 public:
  GfMatrix(size_t rows, size_t cols) : rows_(rows), cols_(cols), cells_(rows * cols, 0) {}
  static GfMatrix identity(size_t n);
  // Row r, column c holds r to the power c.
  static GfMatrix vandermonde(size_t rows, size_t cols);

  size_t rows() const { return rows_; }
  size_t cols() const { return cols_; }
  uint8_t& at(size_t r, size_t c) { return cells_[r * cols_ + c]; }
  uint8_t at(size_t r, size_t c) const { return cells_[r * cols_ + c]; }
  std::span<const uint8_t> row(size_t r) const { return {cells_.data() + r * cols_, cols_}; }
  std::span<uint8_t> row(size_t r) { return {cells_.data() + r * cols_, cols_}; }
  const uint8_t* data() const { return cells_.data(); }

  // The rows named by `indices`, in that order.
  GfMatrix select_rows(std::span<const size_t> indices) const;
  GfMatrix times(const GfMatrix& other) const;
  // Gauss-Jordan elimination; fails on a singular or non-square matrix.
  Result<GfMatrix> inverse() const;

  friend bool operator==(const GfMatrix&, const GfMatrix&) = default;

 private:
  size_t rows_;
  size_t cols_;
  std::vector<uint8_t> cells_;
};

}  // namespace tavren::media
