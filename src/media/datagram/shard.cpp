/*
 * Reads a shard's fixed header into a Shard and copies the rest as its payload. Parsing checks
 * only the length, so a caller must ask shard_is_rebuildable() before it sizes anything by the
 * shard counts.
 */
#include "media/datagram/shard.hpp"

#include <fmt/format.h>

#include "media/datagram/reed_solomon.hpp"

namespace tavren::media {
namespace {

// The caller must have checked that offset + width lies within `bytes`. Bytes 01 02 give 1 * 256 +
// 2 = 258.
uint64_t read_big_endian(std::span<const uint8_t> bytes, size_t offset, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i)
    value = (value << 8) | bytes[offset + i];
  return value;
}

}  // namespace

Result<Shard> parse_shard(std::span<const uint8_t> body) {
  if (body.size() < kShardHeaderSize) {
    return Error(fmt::format("shard datagram too short: {} < {}", body.size(), kShardHeaderSize));
  }
  Shard shard;
  shard.frame_id = read_big_endian(body, 0, 8);
  shard.block_index = body[8];
  shard.block_count = body[9];
  shard.data_shards = read_big_endian(body, 10, 2);
  shard.parity_shards = read_big_endian(body, 12, 2);
  shard.shard_index = read_big_endian(body, 14, 2);
  shard.block_len = read_big_endian(body, 16, 4);
  shard.payload.assign(body.begin() + kShardHeaderSize, body.end());
  return shard;
}

bool shard_is_rebuildable(const Shard& shard) {
  return shard.data_shards > 0 && shard.slot_count() <= kMaxShardsPerBlock;
}

}  // namespace tavren::media
