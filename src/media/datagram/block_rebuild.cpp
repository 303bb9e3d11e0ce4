/*
 * Rebuilds a block from whichever shards arrived. The slot count and the number of present shards
 * are checked first; a block without parity is then simply joined, and one with parity goes
 * through a Reed-Solomon code, cached or made on the spot.
 */
#include "media/datagram/block_rebuild.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tavren::media {
namespace {

// Without parity every data shard is there; their lengths need not agree.
std::vector<uint8_t> join_data_shards(std::span<const ShardSlot> slots, size_t block_len) {
  std::vector<uint8_t> block;
  for (const auto& slot : slots) {
    if (block.size() >= block_len) break;
    // With block_len 8 and two shards of 5 bytes, the first gives 5 and the second 3.
    const size_t take = std::min(slot->size(), block_len - block.size());
    block.insert(block.end(), slot->begin(), slot->begin() + static_cast<ptrdiff_t>(take));
  }
  return block;
}

Result<std::shared_ptr<const ReedSolomonCode>> code_for(size_t k, size_t m, ReedSolomonCodes* codes,
                                                        GfKernel kernel) {
  // The cache decides on its own code here; `kernel` counts only when the code is made below.
  if (codes) return codes->get(k, m);
  TAVREN_ASSIGN_OR_RETURN(ReedSolomonCode made, ReedSolomonCode::create(k, m, kernel));
  return std::make_shared<const ReedSolomonCode>(std::move(made));
}

}  // namespace

Result<std::vector<uint8_t>> reconstruct_block(size_t data_shards, size_t parity_shards,
                                               size_t block_len, std::span<const ShardSlot> slots,
                                               ReedSolomonCodes* codes, GfKernel kernel) {
  const size_t total = data_shards + parity_shards;
  if (slots.size() != total) {
    return Error(fmt::format("expected {} shard slots, got {}", total, slots.size()));
  }
  const auto present = static_cast<size_t>(
      std::ranges::count_if(slots, [](const auto& s) { return s.has_value(); }));
  // Any K shards will do, data or parity: with K = 4 and M = 2, two may be missing, but three give
  // an error.
  if (present < data_shards) {
    return Error(fmt::format("only {} of {} shards present; need {} to recover", present, total,
                             data_shards));
  }
  // The check above guarantees that every slot is filled here, which join_data_shards relies on
  // when it dereferences them.
  if (parity_shards == 0) return join_data_shards(slots, block_len);

  TAVREN_ASSIGN_OR_RETURN(const auto code, code_for(data_shards, parity_shards, codes, kernel),
                          "reed-solomon init failed");
  std::vector<uint8_t> block;
  TAVREN_RETURN_IF_ERROR(code->rebuild_data(slots, block), "fec reconstruct failed");
  if (block.size() > block_len) block.resize(block_len);
  return block;
}

}  // namespace tavren::media
