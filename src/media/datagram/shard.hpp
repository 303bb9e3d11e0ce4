#pragma once

// The body of a media datagram: a kind byte, then for video a 20-byte big-endian shard
// header and the shard's payload, for audio one AudioDatagram.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"

namespace tavren::media {

enum class DatagramKind : uint8_t { VideoShard = 1, Audio = 2 };

inline constexpr size_t kShardHeaderSize = 20;

// One video shard as it came: which frame, block and slot it fills, and its bytes.
struct Shard {
  std::vector<uint8_t> payload;
  uint64_t frame_id = 0;
  size_t data_shards = 0;    // K
  size_t parity_shards = 0;  // M
  size_t block_len = 0;      // the block's bytes before they were padded into K shards
  size_t shard_index = 0;    // 0..K-1 data, K..K+M-1 parity
  uint8_t block_index = 0;
  uint8_t block_count = 0;

  size_t slot_count() const { return data_shards + parity_shards; }
};

// The header and payload of a video datagram, the kind byte already taken off.
Result<Shard> parse_shard(std::span<const uint8_t> body);

// False for a shard no block can be rebuilt from: no data shards, or more than 256 shards
// in its block. Such shards are refused before they take any room.
bool shard_is_rebuildable(const Shard& shard);

}  // namespace tavren::media
