#pragma once

// The host's side of datagram video: frames cut into FEC blocks of data and parity shards,
// each shard one datagram, sent through a channel with seeded loss, duplication and
// reordering. The erasure code here is written apart from the viewer's decoder (its own
// field arithmetic and matrix code), so a test checks one against the other.

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "protocol/media/media_records.hpp"

namespace tavren::testing {

using ShardBytes = std::vector<uint8_t>;

// Parity of the systematic code: the Vandermonde matrix of K + M rows times the inverse of
// its top square, over GF(2^8) with 0x11D.
class PeerReedSolomon {
 public:
  PeerReedSolomon(size_t data_shards, size_t parity_shards);
  // `data` holds K shards of one length; gives the M parity shards.
  std::vector<ShardBytes> parity(const std::vector<ShardBytes>& data) const;

 private:
  size_t data_shards_;
  std::vector<std::vector<uint8_t>> parity_rows_;  // M rows of K coefficients
};

struct ShardHeaderFields {
  uint64_t frame_id = 0;
  uint8_t block_index = 0;
  uint8_t block_count = 1;
  uint16_t data_shards = 1;
  uint16_t parity_shards = 0;
  uint16_t shard_index = 0;
  uint32_t block_len = 0;
};

// Kind byte 1, the big-endian header, then the payload.
ShardBytes shard_datagram(const ShardHeaderFields& header, std::span<const uint8_t> payload);
// Kind byte 2, then the AudioDatagram.
ShardBytes audio_datagram(const protocol::AudioDatagram& datagram);

struct ShardPlan {
  size_t shard_payload = 1150;  // bytes of frame data in one shard
  size_t max_data_shards = 20;  // per block
  double parity_ratio = 0.25;   // M = ceil(K * ratio), at least min_parity
  size_t min_parity = 1;
};

struct CutShard {
  ShardHeaderFields header;
  ShardBytes datagram;
};

// One frame's shards, block by block, data before parity.
std::vector<CutShard> cut_frame(uint64_t frame_id, std::span<const uint8_t> frame,
                                const ShardPlan& plan);

// One EncodedPacket in the media-host encoding, as a frame's bytes.
ShardBytes encode_frame(const protocol::EncodedPacket& packet);

struct ChannelFaults {
  double loss = 0;
  double duplicate = 0;
  size_t reorder_window = 0;  // datagrams shuffled within windows of this many (0, 1: none)
  uint64_t seed = 1;
};

// Applies the faults to a run of datagrams, the same way for the same seed.
class LossyChannel {
 public:
  explicit LossyChannel(ChannelFaults faults) : faults_(faults), random_(faults.seed) {}
  std::vector<CutShard> pass(std::vector<CutShard> sent);

 private:
  ChannelFaults faults_;
  std::mt19937_64 random_;
};

}  // namespace tavren::testing
