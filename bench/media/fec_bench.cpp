// Block rebuild of the host's Reed-Solomon code: our construction on each of our kernels
// (the receiver takes the widest this processor runs) and on ISA-L's, beside a bare ISA-L
// ec_encode_data given the same decode matrix; and whole frames through the datagram
// receiver at 1080p60 sizes with 5% loss.

#include <random>

#include <benchmark/benchmark.h>
#include <isa-l/erasure_code.h>

#include "media/datagram/block_rebuild.hpp"
#include "media/datagram/datagram_receiver.hpp"
#include "media/datagram/gf_kernels.hpp"
#include "media/datagram/reed_solomon.hpp"
#include "peers/fec_shard_sender.hpp"

namespace tavren::media {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kData = 20;
constexpr size_t kParity = 5;
constexpr size_t kShard = 1150;

struct Block {
  std::vector<ShardSlot> slots;  // five data shards lost
  std::vector<size_t> lost;
  std::vector<size_t> present;
};

const Block& lossy_block() {
  static const Block block = [] {
    std::mt19937_64 random(20);
    std::vector<Bytes> data(kData, Bytes(kShard));
    for (auto& shard : data) {
      for (auto& byte : shard)
        byte = static_cast<uint8_t>(random());
    }
    Block b;
    b.slots.assign(data.begin(), data.end());
    for (auto& parity : tavren::testing::PeerReedSolomon(kData, kParity).parity(data))
      b.slots.emplace_back(std::move(parity));
    b.lost = {1, 5, 9, 13, 17};
    for (size_t i : b.lost)
      b.slots[i].reset();
    for (size_t i = 0; i < b.slots.size() && b.present.size() < kData; ++i) {
      if (b.slots[i]) b.present.push_back(i);
    }
    return b;
  }();
  return block;
}

void count_block(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kData * kShard));
}

// As the receiver rebuilds: the code of the block's shape kept, the block's bytes made.
void BM_RebuildOurs(benchmark::State& state, GfKernel kernel) {
  const Block& block = lossy_block();
  ReedSolomonCodes codes(kernel);
  for (auto _ : state) {
    auto rebuilt = reconstruct_block(kData, kParity, kData * kShard, block.slots, &codes, kernel);
    benchmark::DoNotOptimize(rebuilt);
  }
  count_block(state);
}
BENCHMARK_CAPTURE(BM_RebuildOurs, table_kernel, GfKernel::Tables);
BENCHMARK_CAPTURE(BM_RebuildOurs, ssse3_kernel, GfKernel::Ssse3);
BENCHMARK_CAPTURE(BM_RebuildOurs, avx2_kernel, GfKernel::Avx2);
BENCHMARK_CAPTURE(BM_RebuildOurs, gfni_kernel, GfKernel::Gfni);
BENCHMARK_CAPTURE(BM_RebuildOurs, avx512_gfni_kernel, GfKernel::Avx512Gfni);
BENCHMARK_CAPTURE(BM_RebuildOurs, isal_kernel, GfKernel::Isal);

// The code made afresh for every block.
void BM_RebuildOursNewCode(benchmark::State& state) {
  const Block& block = lossy_block();
  for (auto _ : state) {
    auto rebuilt = reconstruct_block(kData, kParity, kData * kShard, block.slots);
    benchmark::DoNotOptimize(rebuilt);
  }
  count_block(state);
}
BENCHMARK(BM_RebuildOursNewCode);

// The bare library: ISA-L given the rows of our decode matrix for the lost shards, the
// present shards as sources. `init_tables` also expands the matrix each block, as a
// rebuild must whenever the loss pattern changes.
using IsalEncode = void (*)(int, int, int, unsigned char*, unsigned char**, unsigned char**);

void BM_IsalEncodeData(benchmark::State& state, bool init_tables, IsalEncode encode) {
  const Block& block = lossy_block();
  auto code = ReedSolomonCode::create(kData, kParity);
  const GfMatrix decode = *code->coding_matrix().select_rows(block.present).inverse();
  const GfMatrix rows = decode.select_rows(block.lost);
  Bytes matrix(rows.data(), rows.data() + rows.rows() * rows.cols());
  Bytes tables(32 * kData * block.lost.size());
  ec_init_tables(kData, static_cast<int>(block.lost.size()), matrix.data(), tables.data());
  std::vector<Bytes> inputs;
  for (size_t i : block.present)
    inputs.push_back(*block.slots[i]);
  std::vector<uint8_t*> sources;
  for (auto& input : inputs)
    sources.push_back(input.data());
  std::vector<Bytes> outputs(block.lost.size(), Bytes(kShard));
  std::vector<uint8_t*> targets;
  for (auto& output : outputs)
    targets.push_back(output.data());
  for (auto _ : state) {
    if (init_tables)
      ec_init_tables(kData, static_cast<int>(block.lost.size()), matrix.data(), tables.data());
    encode(static_cast<int>(kShard), kData, static_cast<int>(block.lost.size()), tables.data(),
           sources.data(), targets.data());
    benchmark::DoNotOptimize(targets.data());
    benchmark::ClobberMemory();
  }
  count_block(state);
}
BENCHMARK_CAPTURE(BM_IsalEncodeData, tables_once, false, ec_encode_data);
BENCHMARK_CAPTURE(BM_IsalEncodeData, tables_per_block, true, ec_encode_data);
// ISA-L's AVX2 path, which processors without GFNI get, beside our AVX2 kernel.
BENCHMARK_CAPTURE(BM_IsalEncodeData, avx2_tables_per_block, true, ec_encode_data_avx2);

// The region multiply alone, same matrix and regions, on each kernel.
void BM_Kernel(benchmark::State& state, GfKernel kernel) {
  const Block& block = lossy_block();
  auto code = ReedSolomonCode::create(kData, kParity);
  const GfMatrix rows =
      code->coding_matrix().select_rows(block.present).inverse()->select_rows(block.lost);
  std::vector<const uint8_t*> sources;
  for (size_t i : block.present)
    sources.push_back(block.slots[i]->data());
  std::vector<Bytes> outputs(block.lost.size(), Bytes(kShard));
  std::vector<uint8_t*> targets;
  for (auto& output : outputs)
    targets.push_back(output.data());
  for (auto _ : state) {
    multiply_regions(kernel, rows, sources, targets, kShard);
    benchmark::ClobberMemory();
  }
  count_block(state);
}
BENCHMARK_CAPTURE(BM_Kernel, tables, GfKernel::Tables);
BENCHMARK_CAPTURE(BM_Kernel, ssse3, GfKernel::Ssse3);
BENCHMARK_CAPTURE(BM_Kernel, avx2, GfKernel::Avx2);
BENCHMARK_CAPTURE(BM_Kernel, gfni, GfKernel::Gfni);
BENCHMARK_CAPTURE(BM_Kernel, avx512_gfni, GfKernel::Avx512Gfni);
BENCHMARK_CAPTURE(BM_Kernel, isal, GfKernel::Isal);

// Making the code of one block shape: the K x K inverse of the Vandermonde top.
void BM_MakeCode(benchmark::State& state) {
  for (auto _ : state) {
    auto code = ReedSolomonCode::create(kData, kParity);
    benchmark::DoNotOptimize(code);
  }
}
BENCHMARK(BM_MakeCode);

// 1080p60 at about 20 Mbit/s: 40 KB frames with a 250 KB keyframe each second, cut into
// (20, 5) blocks of 1150-byte shards, 5% of the datagrams lost.
std::vector<Bytes> lossy_session(size_t frames) {
  std::mt19937_64 random(60);
  tavren::testing::LossyChannel channel(
      {.loss = 0.05, .duplicate = 0, .reorder_window = 0, .seed = 5});
  std::vector<Bytes> datagrams;
  for (uint64_t id = 1; id <= frames; ++id) {
    protocol::EncodedPacket packet;
    packet.pts_ms = id * 16;
    packet.keyframe = id % 60 == 1;
    packet.width = 1920;
    packet.height = 1080;
    Bytes data(packet.keyframe ? 250000 : 40000);
    for (auto& byte : data)
      byte = static_cast<uint8_t>(random());
    packet.data = std::move(data);
    auto cut = tavren::testing::cut_frame(id, tavren::testing::encode_frame(packet),
                                          tavren::testing::ShardPlan{});
    for (auto& shard : channel.pass(std::move(cut)))
      datagrams.push_back(std::move(shard.datagram));
  }
  return datagrams;
}

void BM_DatagramPath1080p60(benchmark::State& state) {
  constexpr size_t kFrames = 120;
  static const std::vector<Bytes> datagrams = lossy_session(kFrames);
  uint64_t released = 0;
  for (auto _ : state) {
    DatagramShared shared{
        [&](protocol::MediaHostToClient message) {
          released += std::holds_alternative<protocol::MediaHostToClient::Packet>(message.message);
          return true;
        },
        [](const FecStats&, uint32_t) {}, std::make_shared<DatagramCounters>(),
        std::make_shared<StreamPtsMark>(), std::make_shared<DatagramFrameMark>()};
    DatagramReceiver receiver(std::move(shared));
    for (const auto& datagram : datagrams)
      receiver.handle(datagram);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
  state.counters["released_per_run"] =
      benchmark::Counter(static_cast<double>(released) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DatagramPath1080p60)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavren::media
