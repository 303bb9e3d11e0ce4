#include "media/datagram/reed_solomon.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "media/datagram/gf256.hpp"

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
// d_lost = A^-1 (shard_parity + C[parity][kept] d_kept): an e x e inverse, not K x K. The
// rows' columns for the kept data are A^-1 C[parity][kept]; for the parity, A^-1 itself.
Result<GfMatrix> ReedSolomonCode::decode_rows(std::span<const size_t> lost,
                                              std::span<const size_t> kept,
                                              std::span<const size_t> parity) const {
  const size_t e = lost.size();
  GfMatrix a(e, e);
  GfMatrix from_kept(e, kept.size());
  for (size_t i = 0; i < e; ++i) {
    const auto row = coding_.row(parity[i]);
    for (size_t j = 0; j < e; ++j)
      a.at(i, j) = row[lost[j]];
    for (size_t t = 0; t < kept.size(); ++t)
      from_kept.at(i, t) = row[kept[t]];
  }
  TAVREN_ASSIGN_OR_RETURN(GfMatrix a_inverse, a.inverse());
  GfMatrix rows(e, data_);
  std::array<const gf256::ProductRow*, kMaxShardsPerBlock> products;
  for (size_t i = 0; i < e; ++i) {
    const auto out = rows.row(i);
    for (size_t l = 0; l < e; ++l) {
      out[kept.size() + l] = a_inverse.at(i, l);
      products[l] = &gf256::products_of(a_inverse.at(i, l));
    }
    // Summed in a register per cell rather than into the row, which the compiler must
    // assume the product rows alias.
    for (size_t t = 0; t < kept.size(); ++t) {
      uint8_t sum = 0;
      for (size_t l = 0; l < e; ++l)
        sum ^= (*products[l])[from_kept.at(l, t)];
      out[t] = sum;
    }
  }
  return rows;
}

namespace {

// Shard indices of one block, which holds at most 256; kept on the stack, as a rebuild
// runs for every block that lost a shard.
class IndexList {
 public:
  void push_back(size_t index) { indices_[size_++] = index; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const size_t> span() const { return {indices_.data(), size_}; }
  auto begin() const { return indices_.begin(); }
  auto end() const { return indices_.begin() + static_cast<ptrdiff_t>(size_); }

 private:
  std::array<size_t, kMaxShardsPerBlock> indices_;
  size_t size_ = 0;
};

}  // namespace

Status ReedSolomonCode::rebuild_data(std::span<const ShardSlot> slots,
                                     std::vector<uint8_t>& block) const {
  if (slots.size() != data_ + parity_) {
    return Error(fmt::format("expected {} shard slots, got {}", data_ + parity_, slots.size()));
  }
  TAVREN_ASSIGN_OR_RETURN(const size_t length, common_shard_length(slots));
  IndexList lost;
  IndexList kept;
  IndexList parity;
  for (size_t i = 0; i < data_; ++i) {
    if (slots[i]) {
      kept.push_back(i);
    } else {
      lost.push_back(i);
    }
  }
  for (size_t i = data_; i < slots.size() && parity.size() < lost.size(); ++i) {
    if (slots[i]) parity.push_back(i);
  }
  if (parity.size() < lost.size()) {
    return Error(
        fmt::format("only {} shards present, {} needed", kept.size() + parity.size(), data_));
  }
  // The shards that arrived are copied in place and only the lost ones' room is cleared
  // before the kernel overwrites it: a block is copied once, never cleared whole.
  const size_t start = block.size();
  block.reserve(start + data_ * length);
  for (size_t i = 0; i < data_; ++i) {
    if (slots[i]) {
      block.insert(block.end(), slots[i]->begin(), slots[i]->end());
    } else {
      block.resize(block.size() + length);
    }
  }
  if (lost.empty() || length == 0) return {};
  TAVREN_ASSIGN_OR_RETURN(const GfMatrix rows,
                          decode_rows(lost.span(), kept.span(), parity.span()));
  std::array<const uint8_t*, kMaxShardsPerBlock> inputs;
  size_t input_count = 0;
  for (size_t i : kept)
    inputs[input_count++] = slots[i]->data();
  for (size_t i : parity)
    inputs[input_count++] = slots[i]->data();
  std::array<uint8_t*, kMaxShardsPerBlock> outputs;
  for (size_t n = 0; n < lost.size(); ++n)
    outputs[n] = block.data() + start + lost.span()[n] * length;
  multiply_regions(kernel_, rows, std::span(inputs.data(), input_count),
                   std::span(outputs.data(), lost.size()), length);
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
