/*
 * Cuts a frame into blocks of equal-length data shards, adds Reed-Solomon parity, wraps each shard
 * in a datagram and can pass the run through simulated loss, duplication and reordering.
 * cut_frame() ties this together: it sizes each block, gets its parity from PeerReedSolomon and
 * has shard_datagram() add the header. The matrix and parity code works in a 256-element field
 * where adding and subtracting are both XOR. LossyChannel keeps its random state between calls, so
 * a result depends on the seed and on the runs passed before.
 */
#include "peers/fec_shard_sender.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "protocol/binary/binary.hpp"

namespace tavren::testing {
namespace {

// Shift-and-add multiplication, reducing by x^8 + x^4 + x^3 + x^2 + 1 on each carry.
uint8_t field_multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  while (b != 0) {
    if (b & 1) product ^= a;
    const bool carry = (a & 0x80) != 0;
    a = static_cast<uint8_t>(a << 1);
    // The shift has already dropped the x^8 bit, so only the low byte of 0x11D is applied:
    // doubling 0x80 gives 0x1D.
    if (carry) a ^= 0x1D;
    b >>= 1;
  }
  return product;
}

uint8_t field_power(uint8_t base, size_t exponent) {
  uint8_t result = 1;
  for (size_t i = 0; i < exponent; ++i)
    result = field_multiply(result, base);
  return result;
}

// a^254 = a^-1 in a field of 256 elements.
uint8_t field_inverse(uint8_t a) {
  // Zero has no inverse and would give 0 here; invert() passes only nonzero pivots.
  return field_power(a, 254);
}

using Rows = std::vector<std::vector<uint8_t>>;

// Gauss-Jordan on [square | identity].
Rows invert(Rows square) {
  const size_t n = square.size();
  Rows inverse(n, std::vector<uint8_t>(n, 0));
  for (size_t i = 0; i < n; ++i)
    inverse[i][i] = 1;
  for (size_t col = 0; col < n; ++col) {
    // The search has no bound because it relies on an invertible matrix, which always has a
    // nonzero entry at or below the diagonal. The row swap is mirrored in `inverse` to keep both
    // halves in step.
    size_t pivot = col;
    while (square[pivot][col] == 0)
      ++pivot;
    std::swap(square[pivot], square[col]);
    std::swap(inverse[pivot], inverse[col]);
    const uint8_t scale = field_inverse(square[col][col]);
    for (size_t c = 0; c < n; ++c) {
      square[col][c] = field_multiply(square[col][c], scale);
      inverse[col][c] = field_multiply(inverse[col][c], scale);
    }
    for (size_t row = 0; row < n; ++row) {
      // Taken as a copy, since the loop below clears this very entry while the factor is still
      // needed.
      const uint8_t factor = square[row][col];
      if (row == col || factor == 0) continue;
      for (size_t c = 0; c < n; ++c) {
        square[row][c] ^= field_multiply(factor, square[col][c]);
        inverse[row][c] ^= field_multiply(factor, inverse[col][c]);
      }
    }
  }
  return inverse;
}

void put_big_endian(ShardBytes& out, uint64_t value, int width) {
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
    out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

PeerReedSolomon::PeerReedSolomon(size_t data_shards, size_t parity_shards)
    : data_shards_(data_shards) {
  // Row numbers serve as field elements and must all differ for the top square to be invertible,
  // hence at most 256 rows.
  assert(data_shards > 0 && data_shards + parity_shards <= 256);
  // Row r of the Vandermonde matrix: r^0, r^1, ..., each power from the one before.
  const auto vandermonde_row = [data_shards](size_t r) {
    std::vector<uint8_t> row(data_shards);
    uint8_t power = 1;
    for (size_t c = 0; c < data_shards; ++c) {
      row[c] = power;
      power = field_multiply(power, static_cast<uint8_t>(r));
    }
    return row;
  };
  Rows top;
  for (size_t r = 0; r < data_shards; ++r)
    top.push_back(vandermonde_row(r));
  // Multiplying by this inverse turns the top square into the identity, so data shards travel
  // unchanged and only the rows below need storing.
  const Rows top_inverse = invert(top);
  for (size_t i = 0; i < parity_shards; ++i) {
    // With K = 2 and M = 1 the top rows are (1, 0) and (1, 1), their own inverse here. The row
    // below is (1, 2), which gives the parity coefficients (3, 2).
    const auto below = vandermonde_row(data_shards + i);
    std::vector<uint8_t> row(data_shards, 0);
    for (size_t c = 0; c < data_shards; ++c) {
      for (size_t k = 0; k < data_shards; ++k)
        row[c] ^= field_multiply(below[k], top_inverse[k][c]);
    }
    parity_rows_.push_back(std::move(row));
  }
}

std::vector<ShardBytes> PeerReedSolomon::parity(const std::vector<ShardBytes>& data) const {
  assert(data.size() == data_shards_);
  // The first shard sets the length read from each of them, so there must be at least one and none
  // may be shorter.
  const size_t length = data.front().size();
  std::vector<ShardBytes> parity;
  for (const auto& row : parity_rows_) {
    ShardBytes shard(length, 0);
    for (size_t k = 0; k < data_shards_; ++k) {
      for (size_t i = 0; i < length; ++i)
        shard[i] ^= field_multiply(row[k], data[k][i]);
    }
    parity.push_back(std::move(shard));
  }
  return parity;
}

ShardBytes shard_datagram(const ShardHeaderFields& header, std::span<const uint8_t> payload) {
  ShardBytes out;
  // One kind byte and 20 header bytes: 8 + 1 + 1 + 2 + 2 + 2 + 4.
  out.reserve(21 + payload.size());
  out.push_back(1);
  put_big_endian(out, header.frame_id, 8);
  out.push_back(header.block_index);
  out.push_back(header.block_count);
  put_big_endian(out, header.data_shards, 2);
  put_big_endian(out, header.parity_shards, 2);
  put_big_endian(out, header.shard_index, 2);
  put_big_endian(out, header.block_len, 4);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

ShardBytes audio_datagram(const protocol::AudioDatagram& datagram) {
  ShardBytes out{2};
  const auto body = protocol::encode(datagram);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

ShardBytes encode_frame(const protocol::EncodedPacket& packet) {
  return protocol::encode(packet);
}

std::vector<CutShard> cut_frame(uint64_t frame_id, std::span<const uint8_t> frame,
                                const ShardPlan& plan) {
  // With the default plan a block holds 1150 * 20 = 23000 bytes, so a 50000-byte frame makes three
  // blocks, the last of 4000 bytes. Both plan values must be above zero.
  const size_t per_block = plan.shard_payload * plan.max_data_shards;
  // An empty frame still gets one block, holding a single data shard without payload.
  const size_t blocks = std::max<size_t>(1, (frame.size() + per_block - 1) / per_block);
  // Block index and count each have one byte in the header.
  assert(blocks <= 255);
  std::vector<CutShard> out;
  for (size_t b = 0; b < blocks; ++b) {
    const size_t start = b * per_block;
    const size_t block_len = std::min(per_block, frame.size() - std::min(start, frame.size()));
    const size_t k = std::max<size_t>(1, (block_len + plan.shard_payload - 1) / plan.shard_payload);
    // Spreads the block evenly over its shards instead of filling each to the limit: 4000 bytes
    // become four shards of 1000, which saves padding.
    const size_t shard_len = (block_len + k - 1) / k;
    const auto m =
        std::max(plan.min_parity,
                 static_cast<size_t>(std::ceil(static_cast<double>(k) * plan.parity_ratio)));
    std::vector<ShardBytes> data(k, ShardBytes(shard_len, 0));
    for (size_t i = 0; i < k; ++i) {
      // Rounding up can leave the tail short. With 4001 bytes in four shards of 1001, the last
      // takes 998 and keeps three zeros; block_len in the header tells data from padding.
      const size_t from = std::min(block_len, i * shard_len);
      const size_t to = std::min(block_len, from + shard_len);
      std::copy(frame.begin() + static_cast<ptrdiff_t>(start + from),
                frame.begin() + static_cast<ptrdiff_t>(start + to), data[i].begin());
    }
    std::vector<ShardBytes> shards = data;
    if (m > 0) {
      auto parity = PeerReedSolomon(k, m).parity(data);
      shards.insert(shards.end(), parity.begin(), parity.end());
    }
    for (size_t i = 0; i < shards.size(); ++i) {
      ShardHeaderFields header{frame_id,
                               static_cast<uint8_t>(b),
                               static_cast<uint8_t>(blocks),
                               static_cast<uint16_t>(k),
                               static_cast<uint16_t>(m),
                               static_cast<uint16_t>(i),
                               static_cast<uint32_t>(block_len)};
      out.push_back({header, shard_datagram(header, shards[i])});
    }
  }
  return out;
}

std::vector<CutShard> LossyChannel::pass(std::vector<CutShard> sent) {
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  std::vector<CutShard> out;
  for (auto& shard : sent) {
    // Draws lie in [0, 1), so a loss of 0 drops nothing and 1 drops everything. A lost shard uses
    // one draw and a surviving one two, so changing the loss also shifts later outcomes.
    if (chance(random_) < faults_.loss) continue;
    if (chance(random_) < faults_.duplicate) out.push_back(shard);
    out.push_back(std::move(shard));
  }
  // Windows are counted after loss and duplication, and a shard never leaves its own window. The
  // last window may be shorter.
  if (faults_.reorder_window > 1) {
    for (size_t start = 0; start < out.size(); start += faults_.reorder_window) {
      const size_t end = std::min(out.size(), start + faults_.reorder_window);
      std::shuffle(out.begin() + static_cast<ptrdiff_t>(start),
                   out.begin() + static_cast<ptrdiff_t>(end), random_);
    }
  }
  return out;
}

}  // namespace tavren::testing
