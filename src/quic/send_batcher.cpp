#include "quic/send_batcher.hpp"

#include <algorithm>
#include <cstring>

namespace tavren::quic {

size_t segments_per_send(size_t max_segments, bool offload_on, size_t segment_size,
                         size_t quantum) {
  if (max_segments <= 1 || !offload_on) return 1;
  const size_t udp_limit = 65'000 / std::max<size_t>(segment_size, 1);
  return std::max<size_t>(1, std::min({quantum, udp_limit, max_segments}));
}

bool SendBatcher::flush(PacketPath& path, const BatchLimits& limits) {
  buffer_.resize(std::max(limits.max_packet, limits.path_max) * limits.per_send);
  size_t used = 0;
  size_t count = 0;
  size_t segment = 0;  // the size of the first packet in the send
  size_t in_quantum = 0;
  uint8_t ecn = 0;
  const auto send = [&] {
    if (count == 0) return;
    path.send(OutgoingSend{{buffer_.data(), used}, ecn, count > 1 ? segment : size_t{0}, count});
    used = 0;
    count = 0;
  };
  bool open = true;
  uint64_t now = path.now();
  for (;;) {
    // Packets joined to the first must be no larger than it: only the last may be shorter.
    const size_t room = count == 0 ? buffer_.size() : segment;
    const auto written = path.write_packet({buffer_.data() + used, room}, now);
    if (!written) {
      open = false;
      break;
    }
    if (written->size == 0) {
      // Perhaps only too little room: try again in a send of its own.
      if (count == 0) break;
      send();
      continue;
    }
    const size_t size = written->size;
    if (count > 0 && written->ecn != ecn) {
      // One send carries one mark: what came before goes out on its own.
      const size_t at = used;
      send();
      std::memmove(buffer_.data(), buffer_.data() + at, size);
    }
    if (count == 0) {
      ecn = written->ecn;
      segment = size;
    }
    used += size;
    ++count;
    const bool alone = count == 1 && (size < limits.path_max / 2 || size > limits.path_max);
    if (alone || size != segment || count >= limits.per_send) send();
    if (++in_quantum >= limits.quantum) {
      send();
      path.paced(now);
      in_quantum = 0;
      now = path.now();
    }
  }
  send();
  if (open) path.paced(now);
  return open;
}

}  // namespace tavren::quic
