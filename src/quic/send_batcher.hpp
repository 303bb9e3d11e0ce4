#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavren::quic {

// One packet as the connection wrote it.
struct WrittenPacket {
  size_t size = 0;  // 0: nothing (more) fits in the room given, or nothing is due
  uint8_t ecn = 0;
};

// One send: `count` packets back to back, each of `segment_size` bytes but the last,
// which may be shorter (`segment_size` is 0 for a single packet).
struct OutgoingSend {
  std::span<const uint8_t> contents;
  uint8_t ecn = 0;
  size_t segment_size = 0;
  size_t count = 0;
};

// What the batcher drives: the connection's packet writer, its pacer and the socket.
class PacketPath {
 public:
  virtual ~PacketPath() = default;
  // The next packet into `room`; nothing once the connection failed.
  virtual std::optional<WrittenPacket> write_packet(std::span<uint8_t> room, uint64_t now) = 0;
  virtual void send(const OutgoingSend& send) = 0;
  // A pacing quantum left at `now`: the pacer spaces what follows from there.
  virtual void paced(uint64_t now) = 0;
  virtual uint64_t now() = 0;
};

struct BatchLimits {
  size_t path_max = 0;    // the path's largest packet
  size_t max_packet = 0;  // the largest packet the connection writes
  size_t quantum = 1;     // packets the pacer allows in one go
  size_t per_send = 1;    // packets one send may carry
};

// Packets joined into one send: within the pacer's quantum, the socket's segment count
// and the 64 KiB one UDP send can carry; 1 without the send offload.
size_t segments_per_send(size_t max_segments, bool offload_on, size_t segment_size, size_t quantum);

// Joins the packets of one flush into sends of equal segments when the socket can split
// them. One send carries one ECN mark; only its last packet may be shorter than the
// first; a small first packet (an acknowledgement, say) and a path probe larger than the
// rest go alone. After each quantum the pacer learns the send time.
class SendBatcher {
 public:
  // Writes and sends until nothing more is due; false when the connection failed.
  bool flush(PacketPath& path, const BatchLimits& limits);

 private:
  std::vector<uint8_t> buffer_;
};

}  // namespace tavren::quic
