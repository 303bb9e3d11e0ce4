#include "media/datagram/reed_solomon.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace tavren::media {

Result<size_t> common_shard_length(std::span<const ShardSlot> slots) {
  std::optional<size_t> length;
  for (const auto& slot : slots) {
    if (!slot) continue;
    if (length && *length != slot->size()) {
      return Error(fmt::format("shards differ in length: {} and {} bytes", *length, slot->size()));
    }
    length = slot->size();
  }
  return length.value_or(0);
}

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

// Parity row p gives shard_p = sum over kept j of C[p][j] d_j + sum over lost j of
// C[p][j] d_j. With A = C[parity][lost], which any K rows of the code keep invertible,
// d_lost = A^-1 (shard_parity + C[parity][kept] d_kept): an e x e inverse, not K x K.
Result<GfMatrix> ReedSolomonCode::decode_rows(std::span<const size_t> lost,
                                              std::span<const size_t> kept,
                                              std::span<const size_t> parity) const {
  const size_t e = lost.size();
  GfMatrix a(e, e);
  GfMatrix b(e, data_);
  for (size_t i = 0; i < e; ++i) {
    const auto row = coding_.row(parity[i]);
    for (size_t j = 0; j < e; ++j)
      a.at(i, j) = row[lost[j]];
    for (size_t t = 0; t < kept.size(); ++t)
      b.at(i, t) = row[kept[t]];
    b.at(i, kept.size() + i) = 1;
  }
  TAVREN_ASSIGN_OR_RETURN(GfMatrix a_inverse, a.inverse());
  return a_inverse.times(b);
}

Status ReedSolomonCode::rebuild_data(std::span<const ShardSlot> slots,
                                     std::span<uint8_t> out) const {
  if (slots.size() != data_ + parity_) {
    return Error(fmt::format("expected {} shard slots, got {}", data_ + parity_, slots.size()));
  }
  TAVREN_ASSIGN_OR_RETURN(const size_t length, common_shard_length(slots));
  if (out.size() != data_ * length) {
    return Error(
        fmt::format("{} bytes of room for {} data shards of {} bytes", out.size(), data_, length));
  }
  std::vector<size_t> lost;
  std::vector<size_t> kept;
  for (size_t i = 0; i < data_; ++i) {
    if (slots[i]) {
      kept.push_back(i);
      if (length > 0) std::memcpy(out.data() + i * length, slots[i]->data(), length);
    } else {
      lost.push_back(i);
    }
  }
  if (lost.empty()) return {};
  std::vector<size_t> parity;
  for (size_t i = data_; i < slots.size() && parity.size() < lost.size(); ++i) {
    if (slots[i]) parity.push_back(i);
  }
  if (parity.size() < lost.size()) {
    return Error(
        fmt::format("only {} shards present, {} needed", kept.size() + parity.size(), data_));
  }
  TAVREN_ASSIGN_OR_RETURN(const GfMatrix rows, decode_rows(lost, kept, parity));
  std::vector<const uint8_t*> inputs;
  inputs.reserve(data_);
  for (size_t i : kept)
    inputs.push_back(slots[i]->data());
  for (size_t i : parity)
    inputs.push_back(slots[i]->data());
  std::vector<uint8_t*> outputs;
  outputs.reserve(lost.size());
  for (size_t i : lost)
    outputs.push_back(out.data() + i * length);
  multiply_regions(kernel_, rows, inputs, outputs, length);
  return {};
}

Result<std::shared_ptr<const ReedSolomonCode>> ReedSolomonCodes::get(size_t data_shards,
                                                                     size_t parity_shards) {
  const auto found = std::ranges::find_if(codes_, [&](const auto& code) {
    return code->data_shards() == data_shards && code->parity_shards() == parity_shards;
  });
  if (found != codes_.end()) {
    auto code = *found;
    codes_.erase(found);
    codes_.push_back(code);
    return code;
  }
  TAVREN_ASSIGN_OR_RETURN(ReedSolomonCode made,
                          ReedSolomonCode::create(data_shards, parity_shards, kernel_));
  if (codes_.size() == kKept) codes_.erase(codes_.begin());
  codes_.push_back(std::make_shared<const ReedSolomonCode>(std::move(made)));
  return codes_.back();
}

}  // namespace tavren::media
