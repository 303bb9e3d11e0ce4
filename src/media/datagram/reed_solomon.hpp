#pragma once

// The host's systematic Reed-Solomon erasure code: the Vandermonde matrix of K+M rows and K
// columns times the inverse of its top K x K square, so that the first K rows are the
// identity and row K+i yields parity shard i. No library builds this matrix, so it is ours;
// the region multiplies may run on ISA-L's kernels.

#include <cstddef>
#include <cstdint>
#include <optional>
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
                                        GfKernel kernel = GfKernel::Isal);

  size_t data_shards() const { return data_; }
  size_t parity_shards() const { return parity_; }
  const GfMatrix& coding_matrix() const { return coding_; }

  // Fills every empty data slot from the first K present slots. Fails when the slot count is
  // not K+M, fewer than K slots are present, or the present shards differ in length.
  Status reconstruct_data(std::vector<ShardSlot>& slots) const;

 private:
  ReedSolomonCode(size_t data, size_t parity, GfMatrix coding, GfKernel kernel)
      : data_(data), parity_(parity), coding_(std::move(coding)), kernel_(kernel) {}

  size_t data_;
  size_t parity_;
  GfMatrix coding_;
  GfKernel kernel_;
};

}  // namespace tavren::media
