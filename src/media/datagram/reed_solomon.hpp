#pragma once

// The host's systematic Reed-Solomon erasure code: the Vandermonde matrix of K+M rows and K
// columns times the inverse of its top K x K square, so that the first K rows are the
// identity and row K+i yields parity shard i. No library builds this matrix, so it is ours;
// the region multiplies run on our vector kernels (or, for comparison, on ISA-L's).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "media/datagram/gf_kernels.hpp"
#include "media/datagram/gf_matrix.hpp"
#include "platform/error.hpp"

namespace tavren::media {

// One shard's bytes, or nothing when it never arrived.
using ShardSlot = std::optional<std::vector<uint8_t>>;

inline constexpr size_t kMaxShardsPerBlock = 256;

class ReedSolomonCode {
 public:
  // Fails for no data shards or more than 256 shards in all.
  static Result<ReedSolomonCode> create(size_t data_shards, size_t parity_shards,
                                        GfKernel kernel = best_own_gf_kernel());

  size_t data_shards() const { return data_; }
  size_t parity_shards() const { return parity_; }
  const GfMatrix& coding_matrix() const { return coding_; }

  // Appends the K data shards end to end to `block` (K times the shard length): those that
  // arrived copied, the missing ones solved from the first parity shards present. Fails
  // when the slot count is not K+M, fewer than K slots are present, or the present shards
  // differ in length.
  Status rebuild_data(std::span<const ShardSlot> slots, std::vector<uint8_t>& block) const;

 private:
  ReedSolomonCode(size_t data, size_t parity, GfMatrix coding, GfKernel kernel)
      : data_(data), parity_(parity), coding_(std::move(coding)), kernel_(kernel) {}

  // For the lost data shards, the rows that make them from the inputs: the present data
  // shards in index order, then the chosen parity shards.
  Result<GfMatrix> decode_rows(std::span<const size_t> lost, std::span<const size_t> kept,
                               std::span<const size_t> parity) const;

  size_t data_;
  size_t parity_;
  GfMatrix coding_;
  GfKernel kernel_;
};

// The codes of the last few block shapes: building one inverts a K x K matrix, and the
// blocks of a stream come in one or two shapes.
class ReedSolomonCodes {
 public:
  static constexpr size_t kKept = 8;

  explicit ReedSolomonCodes(GfKernel kernel = best_own_gf_kernel()) : kernel_(kernel) {}
  Result<std::shared_ptr<const ReedSolomonCode>> get(size_t data_shards, size_t parity_shards);

 private:
  GfKernel kernel_;
  std::vector<std::shared_ptr<const ReedSolomonCode>> codes_;  // most recent last
};

// The length all present shards share; fails when they differ.
Result<size_t> common_shard_length(std::span<const ShardSlot> slots);

}  // namespace tavren::media
