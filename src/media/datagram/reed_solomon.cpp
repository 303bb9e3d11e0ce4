#include "media/datagram/reed_solomon.hpp"

#include <fmt/format.h>

namespace tavren::media {
namespace {

// The indices of the first `wanted` present slots.
std::vector<size_t> first_present(const std::vector<ShardSlot>& slots, size_t wanted) {
  std::vector<size_t> present;
  present.reserve(wanted);
  for (size_t i = 0; i < slots.size() && present.size() < wanted; ++i) {
    if (slots[i]) present.push_back(i);
  }
  return present;
}

Status check_equal_lengths(const std::vector<ShardSlot>& slots) {
  std::optional<size_t> length;
  for (const auto& slot : slots) {
    if (!slot) continue;
    if (length && *length != slot->size()) {
      return Error(fmt::format("shards differ in length: {} and {} bytes", *length, slot->size()));
    }
    length = slot->size();
  }
  return {};
}

}  // namespace

Result<ReedSolomonCode> ReedSolomonCode::create(size_t data_shards, size_t parity_shards,
                                                GfKernel kernel) {
  if (data_shards == 0) return Error("a block needs at least one data shard");
  const size_t total = data_shards + parity_shards;
  if (total > kMaxShardsPerBlock) {
    return Error(fmt::format("{} shards in one block, at most {}", total, kMaxShardsPerBlock));
  }
  const GfMatrix vandermonde = GfMatrix::vandermonde(total, data_shards);
  std::vector<size_t> top(data_shards);
  for (size_t i = 0; i < data_shards; ++i)
    top[i] = i;
  // A Vandermonde square with distinct rows is never singular.
  TAVREN_ASSIGN_OR_RETURN(GfMatrix top_inverse, vandermonde.select_rows(top).inverse());
  return ReedSolomonCode(data_shards, parity_shards, vandermonde.times(top_inverse), kernel);
}

Status ReedSolomonCode::reconstruct_data(std::vector<ShardSlot>& slots) const {
  if (slots.size() != data_ + parity_) {
    return Error(fmt::format("expected {} shard slots, got {}", data_ + parity_, slots.size()));
  }
  TAVREN_RETURN_IF_ERROR(check_equal_lengths(slots));
  std::vector<size_t> missing;
  for (size_t i = 0; i < data_; ++i) {
    if (!slots[i]) missing.push_back(i);
  }
  if (missing.empty()) return {};
  const std::vector<size_t> present = first_present(slots, data_);
  if (present.size() < data_) {
    return Error(fmt::format("only {} shards present, {} needed", present.size(), data_));
  }
  TAVREN_ASSIGN_OR_RETURN(GfMatrix decode, coding_.select_rows(present).inverse());
  const GfMatrix wanted = decode.select_rows(missing);

  const size_t length = slots[present.front()]->size();
  std::vector<const uint8_t*> inputs;
  inputs.reserve(present.size());
  for (size_t index : present)
    inputs.push_back(slots[index]->data());
  std::vector<std::vector<uint8_t>> rebuilt(missing.size(), std::vector<uint8_t>(length));
  std::vector<uint8_t*> outputs;
  outputs.reserve(missing.size());
  for (auto& shard : rebuilt)
    outputs.push_back(shard.data());
  multiply_regions(kernel_, wanted, inputs, outputs, length);
  for (size_t i = 0; i < missing.size(); ++i)
    slots[missing[i]] = std::move(rebuilt[i]);
  return {};
}

}  // namespace tavren::media
