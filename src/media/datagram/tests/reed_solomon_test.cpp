/*
 * Checks the erasure code against a separate encoder. PeerReedSolomon makes the parity,
 * encoded_block lists K data slots and then M parity slots, a test empties some of them, and
 * reconstruct_block must return the original data bytes. An empty slot stands for a lost shard,
 * and its position tells which one it was. The field and matrix tests cover the arithmetic
 * underneath, and the cache test checks that kept codes behave like new ones.
 */
#include <numeric>
#include <random>

#include <gtest/gtest.h>

#include "media/datagram/block_rebuild.hpp"
#include "media/datagram/gf256.hpp"
#include "media/datagram/reed_solomon.hpp"
#include "peers/fec_shard_sender.hpp"
#include "support/result_matchers.hpp"

namespace tavren::media {
namespace {

using tavren::testing::HasError;
using tavren::testing::IsOk;
using tavren::testing::PeerReedSolomon;
using Bytes = std::vector<uint8_t>;

std::vector<Bytes> random_shards(size_t count, size_t length, uint64_t seed) {
  // The seed fixes the whole sequence, so a failing block has the same bytes on every run.
  std::mt19937_64 random(seed);
  std::vector<Bytes> shards(count, Bytes(length));
  for (auto& shard : shards) {
    for (auto& byte : shard)
      byte = static_cast<uint8_t>(random());
  }
  return shards;
}

// Data then the peer's parity, every slot filled.
std::vector<ShardSlot> encoded_block(size_t k, size_t m, size_t length, uint64_t seed) {
  const auto data = random_shards(k, length, seed);
  std::vector<ShardSlot> slots(data.begin(), data.end());
  for (auto& parity : PeerReedSolomon(k, m).parity(data))
    slots.emplace_back(std::move(parity));
  return slots;
}

// A vector kernel this processor lacks falls back to a narrower one.
constexpr GfKernel kEveryKernel[] = {GfKernel::Tables, GfKernel::Ssse3,      GfKernel::Avx2,
                                     GfKernel::Gfni,   GfKernel::Avx512Gfni, GfKernel::Isal};

// Dereferences the first k slots, so they must all be filled: call it on the untouched block, not
// on the copy with losses.
Bytes joined(const std::vector<ShardSlot>& slots, size_t k) {
  Bytes out;
  for (size_t i = 0; i < k; ++i)
    out.insert(out.end(), slots[i]->begin(), slots[i]->end());
  return out;
}

TEST(GaloisField, MatchesTheHostsPolynomialAndGenerator) {
  // 2^8 = x^4 + x^3 + x^2 + 1 = 0x1D under 0x11D.
  EXPECT_EQ(gf256::power(2, 8), 0x1D);
  // 0x80 * 2 = 0x100 overflows eight bits, and 0x100 ^ 0x11D = 0x1D brings it back.
  EXPECT_EQ(gf256::mul(0x80, 2), 0x1D);
  EXPECT_EQ(gf256::power(0, 0), 1);
  EXPECT_EQ(gf256::power(0, 3), 0);
  // Starts at 1 because zero has no inverse.
  for (unsigned a = 1; a < 256; ++a)
    EXPECT_EQ(gf256::mul(static_cast<uint8_t>(a), gf256::inverse(static_cast<uint8_t>(a))), 1);
}

TEST(ReedSolomonCode, TopRowsAreTheIdentity) {
  auto code = ReedSolomonCode::create(10, 4);
  ASSERT_THAT(code, IsOk());
  // An identity in the first K rows makes the data shards pass through the code unchanged; only
  // the rows from K on mix them into parity.
  for (size_t r = 0; r < 10; ++r) {
    for (size_t c = 0; c < 10; ++c)
      EXPECT_EQ(code->coding_matrix().at(r, c), r == c ? 1 : 0);
  }
}

TEST(ReedSolomonCode, RefusesBlocksItCannotCode) {
  EXPECT_THAT(ReedSolomonCode::create(0, 2), HasError("at least one data shard"));
  // 2 + 255 is one shard too many; 1 + 255 = 256 is the largest block.
  EXPECT_THAT(ReedSolomonCode::create(2, 255), HasError("257 shards in one block, at most 256"));
  EXPECT_THAT(ReedSolomonCode::create(1, 255), IsOk());
}

struct Geometry {
  size_t k;
  size_t m;
};

class EveryErasure : public ::testing::TestWithParam<std::tuple<Geometry, GfKernel>> {};

// Calls `visit` with every set of at most `limit` indices below `n`, as a mask.
void for_each_erasure(size_t n, size_t limit, const std::function<void(std::vector<bool>)>& visit) {
  // Bit i of the mask stands for shard i. The shift needs n below 32; the largest geometry here
  // has 14 shards, so 16384 masks. Mask 0, nothing lost, is visited too. For (4, 2) the limit
  // leaves 1 + 6 + 15 = 22 sets.
  for (uint32_t mask = 0; mask < (1u << n); ++mask) {
    if (static_cast<size_t>(std::popcount(mask)) > limit) continue;
    std::vector<bool> lost(n);
    for (size_t i = 0; i < n; ++i)
      lost[i] = (mask >> i) & 1;
    visit(lost);
  }
}

TEST_P(EveryErasure, RebuildsTheDataAgainstTheIndependentEncoder) {
  const auto [geometry, kernel] = GetParam();
  const size_t n = geometry.k + geometry.m;
  // 37 is not a multiple of 16, so the vector kernels also have a tail to handle.
  const auto block = encoded_block(geometry.k, geometry.m, 37, n);
  const Bytes data = joined(block, geometry.k);
  size_t patterns = 0;
  for_each_erasure(n, geometry.m, [&](std::vector<bool> lost) {
    auto slots = block;
    for (size_t i = 0; i < n; ++i) {
      if (lost[i]) slots[i].reset();
    }
    // The block length is 5 bytes short of the full shards, so the end of the last data shard must
    // be cut as padding. The null pointer means no code cache.
    auto rebuilt =
        reconstruct_block(geometry.k, geometry.m, data.size() - 5, slots, nullptr, kernel);
    // A fatal failure returns from the lambda only: the remaining patterns still run, and this one
    // is not counted.
    ASSERT_THAT(rebuilt, IsOk());
    EXPECT_EQ(*rebuilt, Bytes(data.begin(), data.end() - 5));
    ++patterns;
  });
  // Guards against a loop that visits too little. Even (1, 1) gives 3 patterns for 2 shards.
  EXPECT_GT(patterns, n);
}

// 4 geometries times 6 kernels make 24 runs.
INSTANTIATE_TEST_SUITE_P(Geometries, EveryErasure,
                         ::testing::Combine(::testing::Values(Geometry{1, 1}, Geometry{2, 2},
                                                              Geometry{4, 2}, Geometry{10, 4}),
                                            ::testing::ValuesIn(kEveryKernel)));

TEST(ReconstructBlock, LargestBlockRebuildsWithEveryKernel) {
  const auto block = encoded_block(128, 128, 16, 7);
  auto slots = block;
  // Losing each even slot removes 64 data and 64 parity shards, exactly the M = 128 the block can
  // bear.
  for (size_t i = 0; i < 128; ++i)
    slots[i * 2].reset();
  for (GfKernel kernel : kEveryKernel) {
    auto rebuilt = reconstruct_block(128, 128, 128 * 16, slots, nullptr, kernel);
    ASSERT_THAT(rebuilt, IsOk());
    EXPECT_EQ(*rebuilt, joined(block, 128));
  }
}

// The vector kernels work in 16-, 32- and 64-byte chunks, end with one flush with the region's
// end, and hand regions shorter than a chunk to a narrower kernel; eleven lost of (12, 12)
// make them solve more outputs than they take at once.
TEST(ReconstructBlock, EveryKernelRebuildsEveryShardLength) {
  for (const size_t length : {1, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100, 1150}) {
    const auto block = encoded_block(12, 12, length, length);
    auto slots = block;
    // Data shard 11 and the 12 parity shards remain, 13 where 12 are needed.
    for (size_t i = 0; i < 11; ++i)
      slots[i].reset();
    for (GfKernel kernel : kEveryKernel) {
      auto rebuilt = reconstruct_block(12, 12, 12 * length, slots, nullptr, kernel);
      ASSERT_THAT(rebuilt, IsOk());
      EXPECT_EQ(*rebuilt, joined(block, 12))
          << "length " << length << ", kernel " << static_cast<int>(kernel);
    }
  }
}

TEST(ReedSolomonCodes, KeepsTheRecentShapes) {
  ReedSolomonCodes codes;
  // `first` is read again after the cache has dropped this code, so it must keep the code alive.
  // That also keeps its address taken, so the code made later cannot match it by chance.
  auto first = codes.get(4, 2);
  ASSERT_THAT(first, IsOk());
  EXPECT_EQ(codes.get(4, 2)->get(), first->get());
  // All these shapes have M = 1, so none equals (4, 2), and kKept new ones are enough to push it
  // out.
  for (size_t k = 1; k <= ReedSolomonCodes::kKept; ++k)
    ASSERT_THAT(codes.get(k, 1), IsOk());
  EXPECT_NE(codes.get(4, 2)->get(), first->get());  // pushed out, made again
  EXPECT_EQ((*codes.get(4, 2))->coding_matrix(), (*first)->coding_matrix());
  EXPECT_THAT(codes.get(0, 1), HasError("at least one data shard"));
  // A cached code rebuilds as a fresh one does.
  const auto block = encoded_block(4, 2, 8, 9);
  auto slots = block;
  slots[0].reset();
  slots[3].reset();
  EXPECT_EQ(*reconstruct_block(4, 2, 32, slots, &codes), joined(block, 4));
}

TEST(ReconstructBlock, FailuresNameWhatIsWrong) {
  const auto block = encoded_block(4, 2, 8, 3);
  auto short_list = block;
  short_list.pop_back();
  EXPECT_THAT(reconstruct_block(4, 2, 32, short_list), HasError("expected 6 shard slots, got 5"));

  auto three_lost = block;
  for (size_t i : {0, 2, 5})
    three_lost[i].reset();
  EXPECT_THAT(reconstruct_block(4, 2, 32, three_lost),
              HasError("only 3 of 6 shards present; need 4 to recover"));

  // A lost data shard forces a rebuild, which needs equal lengths; the 9-byte parity shard breaks
  // that.
  auto uneven = block;
  uneven[0].reset();
  uneven[4]->push_back(0);
  EXPECT_THAT(reconstruct_block(4, 2, 32, uneven),
              HasError("fec reconstruct failed: shards differ in length: 8 and 9 bytes"));

  // The slot counts match K + M here and below, so the slot check passes and the error comes from
  // creating the code.
  EXPECT_THAT(reconstruct_block(0, 2, 0, std::vector<ShardSlot>(2, Bytes(8))),
              HasError("reed-solomon init failed: a block needs at least one data shard"));
  EXPECT_THAT(reconstruct_block(1, 256, 0, std::vector<ShardSlot>(257, Bytes(8))),
              HasError("reed-solomon init failed: 257 shards in one block, at most 256"));
}

TEST(ReconstructBlock, BlockLengthCutsThePadding) {
  const auto block = encoded_block(3, 1, 10, 5);
  const Bytes data = joined(block, 3);
  struct Case {
    size_t block_len;
    size_t expected;
  };
  // Three shards of 10 hold 30 bytes: 21 cuts off 9, and 1000 is limited to the 30 there are.
  for (const Case c : {Case{0, 0}, Case{21, 21}, Case{30, 30}, Case{1000, 30}}) {
    auto slots = block;
    slots[1].reset();
    auto rebuilt = reconstruct_block(3, 1, c.block_len, slots);
    ASSERT_THAT(rebuilt, IsOk());
    EXPECT_EQ(*rebuilt, Bytes(data.begin(), data.begin() + static_cast<ptrdiff_t>(c.expected)))
        << c.block_len;
  }
  // Empty shards and no parity at all are blocks too.
  const std::vector<ShardSlot> empty_shards{Bytes{}, std::nullopt, Bytes{}};
  EXPECT_EQ(*reconstruct_block(2, 1, 0, empty_shards), Bytes{});
  // Lengths 2 and 3 differ, but nothing is lost, so no rebuild takes place: the data is joined and
  // cut to 4 bytes.
  const std::vector<ShardSlot> no_parity{Bytes{1, 2}, Bytes{3, 4, 5}};
  EXPECT_EQ(*reconstruct_block(2, 0, 4, no_parity), (Bytes{1, 2, 3, 4}));
}

}  // namespace
}  // namespace tavren::media
