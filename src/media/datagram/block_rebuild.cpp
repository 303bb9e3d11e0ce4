#include "media/datagram/block_rebuild.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tavren::media {
namespace {

std::vector<uint8_t> join_data_shards(std::vector<ShardSlot>& slots, size_t data_shards,
                                      size_t block_len) {
  std::vector<uint8_t> block;
  if (data_shards == 1) {
    block = std::move(*slots[0]);
  } else {
    size_t total = 0;
    for (size_t i = 0; i < data_shards; ++i)
      total += slots[i]->size();
    block.reserve(std::min(total, block_len));
    for (size_t i = 0; i < data_shards && block.size() < block_len; ++i) {
      const auto& shard = *slots[i];
      const size_t take = std::min(shard.size(), block_len - block.size());
      block.insert(block.end(), shard.begin(), shard.begin() + static_cast<ptrdiff_t>(take));
    }
  }
  if (block.size() > block_len) block.resize(block_len);
  return block;
}

}  // namespace

Result<std::vector<uint8_t>> reconstruct_block(size_t data_shards, size_t parity_shards,
                                               size_t block_len, std::vector<ShardSlot> slots,
                                               GfKernel kernel) {
  const size_t total = data_shards + parity_shards;
  if (slots.size() != total) {
    return Error(fmt::format("expected {} shard slots, got {}", total, slots.size()));
  }
  const auto present = static_cast<size_t>(
      std::ranges::count_if(slots, [](const auto& s) { return s.has_value(); }));
  if (present < data_shards) {
    return Error(fmt::format("only {} of {} shards present; need {} to recover", present, total,
                             data_shards));
  }
  if (parity_shards > 0) {
    auto code = ReedSolomonCode::create(data_shards, parity_shards, kernel);
    if (!code.ok()) return std::move(code).error().context("reed-solomon init failed");
    if (auto restored = code->reconstruct_data(slots); !restored.ok()) {
      return std::move(restored).error().context("fec reconstruct failed");
    }
  }
  return join_data_shards(slots, data_shards, block_len);
}

}  // namespace tavren::media
