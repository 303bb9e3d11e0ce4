/*
 * Builds and combines matrices over GF(2^8), where adding is XOR and multiplying by a factor is a
 * lookup in that factor's product table. Each operation leaves its operands alone and returns a
 * new matrix. Only inverse() reports failure; the others take their sizes and indices as given, so
 * the caller must pass ones that fit.
 */
#include "media/datagram/gf_matrix.hpp"

#include <algorithm>

#include "media/datagram/gf256.hpp"

namespace tavren::media {

GfMatrix GfMatrix::identity(size_t n) {
  GfMatrix m(n, n);
  for (size_t i = 0; i < n; ++i)
    m.at(i, i) = 1;
  return m;
}

// `rows` may be at most 256: the cast to uint8_t would turn row 256 into a copy of row 0, and
// squares holding both would be singular.
GfMatrix GfMatrix::vandermonde(size_t rows, size_t cols) {
  GfMatrix m(rows, cols);
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < cols; ++c)
      m.at(r, c) = gf256::power(static_cast<uint8_t>(r), static_cast<unsigned>(c));
  }
  return m;
}

GfMatrix GfMatrix::select_rows(std::span<const size_t> indices) const {
  GfMatrix out(indices.size(), cols_);
  for (size_t i = 0; i < indices.size(); ++i)
    std::ranges::copy(row(indices[i]), out.row(i).begin());
  return out;
}

GfMatrix GfMatrix::times(const GfMatrix& other) const {
  GfMatrix out(rows_, other.cols_);
  for (size_t r = 0; r < rows_; ++r) {
    for (size_t k = 0; k < cols_; ++k) {
      const uint8_t factor = at(r, k);
      if (factor == 0) continue;
      const auto& products = gf256::products_of(factor);
      auto out_row = out.row(r);
      const auto in_row = other.row(k);
      for (size_t c = 0; c < other.cols_; ++c)
        out_row[c] ^= products[in_row[c]];
    }
  }
  return out;
}

Result<GfMatrix> GfMatrix::inverse() const {
  if (rows_ != cols_) return Error("only a square matrix has an inverse");
  const size_t n = rows_;
  GfMatrix work = *this;
  GfMatrix out = identity(n);
  for (size_t col = 0; col < n; ++col) {
    // A zero on the diagonal cannot be scaled to 1, so a lower row with a nonzero cell in this
    // column is swapped up.
    size_t pivot = col;
    while (pivot < n && work.at(pivot, col) == 0)
      ++pivot;
    if (pivot == n) return Error("the matrix is singular");
    if (pivot != col) {
      std::swap_ranges(work.row(pivot).begin(), work.row(pivot).end(), work.row(col).begin());
      std::swap_ranges(out.row(pivot).begin(), out.row(pivot).end(), out.row(col).begin());
    }
    const auto& scale = gf256::products_of(gf256::inverse(work.at(col, col)));
    for (size_t c = 0; c < n; ++c) {
      work.at(col, c) = scale[work.at(col, c)];
      out.at(col, c) = scale[out.at(col, c)];
    }
    for (size_t r = 0; r < n; ++r) {
      // Copied before the row changes: the pivot is now 1, so this cell becomes factor ^ factor =
      // 0 below.
      const uint8_t factor = work.at(r, col);
      if (r == col || factor == 0) continue;
      const auto& products = gf256::products_of(factor);
      for (size_t c = 0; c < n; ++c) {
        work.at(r, c) ^= products[work.at(col, c)];
        out.at(r, c) ^= products[out.at(col, c)];
      }
    }
  }
  return out;
}

}  // namespace tavren::media
