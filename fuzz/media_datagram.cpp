// Feeds outside bytes to the datagram receiver as datagram bodies: the first byte of each
// record gives its length, so one input is a run of datagrams through one receiver (shard
// headers, FEC blocks, audio). Nothing may crash, and every shard header the parser takes
// must say what its first 20 bytes say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "media/datagram/datagram_receiver.hpp"
#include "media/datagram/shard.hpp"

namespace {

using namespace tavren::media;

void check_header(std::span<const uint8_t> body) {
  auto shard = parse_shard(body);
  if (body.size() < kShardHeaderSize) {
    if (shard.ok()) std::abort();
    return;
  }
  if (!shard.ok() || shard->payload.size() != body.size() - kShardHeaderSize) std::abort();
  if (shard->block_index != body[8] || shard->block_count != body[9]) std::abort();
  if (shard->data_shards != (size_t{body[10]} << 8 | body[11])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DatagramShared shared{[](tavren::protocol::MediaHostToClient) { return true; },
                        [](const FecStats&, uint32_t) {}, std::make_shared<DatagramCounters>(),
                        std::make_shared<StreamPtsMark>(), std::make_shared<DatagramFrameMark>()};
  DatagramReceiver receiver(std::move(shared));
  std::span<const uint8_t> input(data, size);
  while (!input.empty()) {
    const size_t length = std::min<size_t>(input[0], input.size() - 1);
    const auto datagram = input.subspan(1, length);
    input = input.subspan(1 + length);
    if (!datagram.empty()) check_header(datagram.subspan(1));
    (void)receiver.handle(datagram);
  }
  return 0;
}
