#pragma once

// The bounded queue of encoded video from the session to its decode thread. The decode
// thread blocks on it; the session never does: it tries, and when the queue is full it
// awaits room on its own wake-up.

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "platform/cross_thread_signal.hpp"
#include "platform/mutex.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::media {

inline constexpr size_t kDecodeQueueCapacity = 3;

enum class QueueSend : uint8_t { Taken, Full, Closed };

class DecodeQueue {
 public:
  DecodeQueue(asio::any_io_executor executor, size_t capacity = kDecodeQueueCapacity);

  // The session's side.
  QueueSend try_send(protocol::EncodedPacket& packet);
  // Tries again whenever room comes, until `limit` has passed: Full then means the
  // packet stayed out.
  asio::awaitable<QueueSend> send_within(protocol::EncodedPacket& packet,
                                         std::chrono::milliseconds limit);
  // The session's end: the thread drains what is queued, then ends.
  void close_sender();
  size_t waiting() const;

  // The decode thread's side: blocks; nothing once the sender closed and all is taken.
  std::optional<protocol::EncodedPacket> receive();
  // The decode thread is gone.
  void close_receiver();

 private:
  const size_t capacity_;
  mutable platform::Mutex mutex_;
  platform::ConditionVariable arrived_;
  std::deque<protocol::EncodedPacket> packets_ TAVREN_GUARDED_BY(mutex_);
  bool sender_closed_ TAVREN_GUARDED_BY(mutex_) = false;
  bool receiver_closed_ TAVREN_GUARDED_BY(mutex_) = false;
  platform::CrossThreadSignal room_;
};

}  // namespace tavren::media
