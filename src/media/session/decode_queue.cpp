/*
 * A bounded queue between an asynchronous sender and a blocking receiver, with one mutex over the
 * packets and both closed flags. Each side has its own wake-up: a condition variable tells the
 * decode thread that packets arrived, and a cross-thread signal tells the session's coroutine that
 * room came. Either side can close, and closing wakes the other.
 */
#include "media/session/decode_queue.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

namespace tavren::media {

DecodeQueue::DecodeQueue(asio::any_io_executor executor, size_t capacity)
    : capacity_(capacity), room_(std::move(executor)) {}

// The packet is moved from only when the answer is Taken; after Full or Closed the caller still
// holds it and may offer it again.
QueueSend DecodeQueue::try_send(protocol::EncodedPacket& packet) {
  {
    platform::MutexLock lock(mutex_);
    if (receiver_closed_) return QueueSend::Closed;
    if (packets_.size() >= capacity_) return QueueSend::Full;
    packets_.push_back(std::move(packet));
  }
  arrived_.notify_one();
  return QueueSend::Taken;
}

asio::awaitable<QueueSend> DecodeQueue::send_within(protocol::EncodedPacket& packet,
                                                    std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer deadline(co_await asio::this_coro::executor);
  deadline.expires_after(limit);
  for (;;) {
    // Cleared before the attempt, not after: if the receiver takes a packet between a Full answer
    // and the wait, the signal stays raised and the wait ends at once instead of missing that
    // room.
    room_.clear();
    const QueueSend sent = try_send(packet);
    if (sent != QueueSend::Full) co_return sent;
    auto woke = co_await (room_.wait() || deadline.async_wait(asio::use_awaitable));
    // Index 1 is the timer. One last attempt catches room that came just as the limit ran out.
    if (woke.index() == 1) co_return try_send(packet);
  }
}

void DecodeQueue::close_sender() {
  {
    platform::MutexLock lock(mutex_);
    sender_closed_ = true;
  }
  arrived_.notify_all();
}

size_t DecodeQueue::waiting() const {
  platform::MutexLock lock(mutex_);
  return packets_.size();
}

std::optional<protocol::EncodedPacket> DecodeQueue::receive() {
  std::optional<protocol::EncodedPacket> packet;
  {
    platform::MutexLock lock(mutex_);
    arrived_.wait(mutex_,
                  [&]() TAVREN_REQUIRES(mutex_) { return !packets_.empty() || sender_closed_; });
    // Reached with an empty queue only when the sender has closed, so packets queued before the
    // close are still handed out first.
    if (packets_.empty()) return std::nullopt;
    packet = std::move(packets_.front());
    packets_.pop_front();
  }
  room_.notify();
  return packet;
}

void DecodeQueue::close_receiver() {
  {
    platform::MutexLock lock(mutex_);
    receiver_closed_ = true;
    // Packets nobody will decode are released now; the notify below then lets a waiting
    // send_within find the queue Closed.
    packets_.clear();
  }
  room_.notify();
}

}  // namespace tavren::media
