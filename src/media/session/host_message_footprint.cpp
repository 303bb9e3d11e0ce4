#include "media/session/host_message_footprint.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace tavren::media {
namespace {

using Message = protocol::MediaHostToClient;

// The allocator's header and rounding of one heap block, at most.
constexpr size_t kBlockOverhead = 32;
// A queue slot: the message, its cost, and the queue's own share around it.
constexpr size_t kSlotBytes = sizeof(Message) + 2 * sizeof(size_t) + kBlockOverhead;

size_t owned(const std::string& text) {
  return text.capacity() + kBlockOverhead;
}

template <typename T>
size_t owned(const std::vector<T>& items) {
  return items.capacity() * sizeof(T) + kBlockOverhead;
}

size_t owned_heap(const Message& message) {
  return std::visit(
      [](const auto& m) -> size_t {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, Message::Accepted>) {
          return owned(m.build) + owned(m.monitors) + owned(m.candidates);
        } else if constexpr (std::is_same_v<T, Message::Clipboard> ||
                             std::is_same_v<T, Message::Error>) {
          return owned(m.text);
        } else if constexpr (std::is_same_v<T, Message::Packet>) {
          // The bytes, their vector and the shared owner's control block.
          return m.packet.data.size() + sizeof(std::vector<uint8_t>) + 2 * kBlockOverhead;
        } else if constexpr (std::is_same_v<T, Message::Audio>) {
          return owned(m.packet.data);
        } else if constexpr (std::is_same_v<T, Message::CursorShape>) {
          return owned(m.rgba);
        } else {
          return 0;
        }
      },
      message.message);
}

}  // namespace

size_t queued_footprint(const Message& message, size_t frame_bytes) {
  return kSlotBytes + std::max(frame_bytes, owned_heap(message));
}

}  // namespace tavren::media
