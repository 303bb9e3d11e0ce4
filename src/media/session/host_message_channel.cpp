/*
 * A channel for host messages, bounded by both bytes and message count, with many senders and one
 * receiver. Senders either wait for room with send or drop the message with push; the receiver
 * polls with try_receive and is woken through a signal it registers. One mutex guards the queue,
 * the totals and the sender count, and signals are raised after it is released. The channel counts
 * as closed once the last sender is gone and the queue is empty.
 */
#include "media/session/host_message_channel.hpp"

#include <algorithm>

#include "media/session/host_message_footprint.hpp"

namespace tavren::media {

HostMessageChannel::HostMessageChannel(asio::any_io_executor executor, size_t capacity_bytes,
                                       size_t capacity_messages)
    : executor_(std::move(executor)),
      capacity_(capacity_bytes),
      capacity_messages_(capacity_messages) {}

std::shared_ptr<HostMessageChannel> HostMessageChannel::make(asio::any_io_executor executor,
                                                             size_t capacity_bytes,
                                                             size_t capacity_messages) {
  return std::make_shared<HostMessageChannel>(std::move(executor), capacity_bytes,
                                              capacity_messages);
}

HostMessageChannel::Sender HostMessageChannel::sender() {
  return Sender(shared_from_this());
}

// Yields a sender only while another one is alive and the receiver is there, so a channel whose
// senders have all gone is not reopened. The guard's scope ends before the Sender is built,
// because that constructor takes the same mutex.
std::optional<HostMessageChannel::Sender> HostMessageChannel::WeakSender::lock() const {
  auto channel = channel_.lock();
  if (!channel) return std::nullopt;
  {
    platform::MutexLock guard(channel->mutex_);
    if (channel->senders_ == 0 || channel->receiver_gone_) return std::nullopt;
  }
  return Sender(std::move(channel));
}

HostMessageChannel::Sender::Sender(std::shared_ptr<HostMessageChannel> channel)
    : channel_(std::move(channel)),
      room_(std::make_shared<platform::CrossThreadSignal>(channel_->executor_)) {
  platform::MutexLock guard(channel_->mutex_);
  ++channel_->senders_;
}

// A copy is counted as a sender of its own and gets its own room signal, so two copies waiting at
// once do not clear each other's wake-up.
HostMessageChannel::Sender::Sender(const Sender& other) : Sender(other.channel_) {}

// The count stays as it was: the source is left without a channel, and its destructor then skips
// sender_gone.
HostMessageChannel::Sender::Sender(Sender&& other) noexcept
    : channel_(std::move(other.channel_)), room_(std::move(other.room_)) {}

HostMessageChannel::Sender::~Sender() {
  if (channel_) channel_->sender_gone();
}

HostMessageChannel::WeakSender HostMessageChannel::Sender::weak() const {
  WeakSender weak;
  weak.channel_ = channel_;
  return weak;
}

asio::awaitable<bool> HostMessageChannel::Sender::send(protocol::MediaHostToClient message,
                                                       size_t frame_bytes) {
  HostMessageChannel& channel = *channel_;
  // Measured once, before the message is moved; the same figure is added to the held bytes now and
  // taken off on receipt.
  const size_t bytes = queued_footprint(message, frame_bytes);
  for (;;) {
    platform::MutexLock lock(channel.mutex_);
    if (channel.receiver_gone_) co_return false;
    if (channel.has_room(bytes, 1)) {
      channel.queue(std::move(message), bytes);
      // Copied under the lock, since set_receiver_wake may replace it at any time, and raised
      // after unlocking so the woken receiver does not run into a held mutex.
      auto wake = channel.receiver_wake_;
      lock.unlock();
      notify(wake);
      co_return true;
    }
    // Clearing and registering happen under the same lock as the failed room check. A receiver
    // that frees room must take that lock afterwards, so it finds this signal in the list and its
    // wake-up is not lost.
    room_->clear();
    channel.waiting_senders_.push_back(room_);
    lock.unlock();
    // Being woken promises nothing: other senders are woken too, so the loop checks for room again
    // and registers anew if it lost.
    co_await room_->wait();
  }
}

bool HostMessageChannel::Sender::push(protocol::MediaHostToClient message,
                                      size_t frame_bytes) const {
  HostMessageChannel& channel = *channel_;
  const size_t bytes = queued_footprint(message, frame_bytes);
  platform::MutexLock lock(channel.mutex_);
  if (channel.receiver_gone_) return false;
  // Push cannot wait, so it may fill the queue to twice the limits before it drops a message. A
  // drop still returns true; false means only that the receiver is gone.
  if (!channel.has_room(bytes, 2)) {
    ++channel.dropped_;
    return true;
  }
  channel.queue(std::move(message), bytes);
  auto wake = channel.receiver_wake_;
  lock.unlock();
  notify(wake);
  return true;
}

void HostMessageChannel::Sender::out_of_memory() const {
  // Set before the wake-up, so the receiver finds the flag when it looks. No message is queued for
  // it.
  channel_->out_of_memory_.store(true);
  platform::MutexLock lock(channel_->mutex_);
  auto wake = channel_->receiver_wake_;
  lock.unlock();
  notify(wake);
}

bool HostMessageChannel::has_room(size_t bytes, size_t factor) const {
  // An empty queue takes a message of any size; otherwise one larger than the whole capacity would
  // keep its sender waiting forever.
  if (items_.empty()) return true;
  // With a capacity of 1000 bytes and 900 held, a message of 200 makes 1100: too much at factor 1,
  // but within the 2000 allowed at factor 2. The message count is scaled in the same way.
  return held_ + bytes <= factor * capacity_ && items_.size() < factor * capacity_messages_;
}

void HostMessageChannel::queue(protocol::MediaHostToClient message, size_t bytes) {
  items_.push_back(Item{std::move(message), bytes});
  held_ += bytes;
  peak_ = std::max(peak_, held_);
}

void HostMessageChannel::sender_gone() {
  platform::MutexLock lock(mutex_);
  --senders_;
  // Only the last sender's end wakes the receiver, which can then see that the channel has closed.
  if (senders_ != 0) return;
  auto wake = receiver_wake_;
  lock.unlock();
  notify(wake);
}

void HostMessageChannel::notify(const std::shared_ptr<platform::CrossThreadSignal>& wake) {
  if (wake) wake->notify();
}

std::optional<protocol::MediaHostToClient> HostMessageChannel::try_receive() {
  std::vector<std::shared_ptr<platform::CrossThreadSignal>> waiting;
  std::optional<protocol::MediaHostToClient> message;
  {
    platform::MutexLock lock(mutex_);
    if (items_.empty()) return std::nullopt;
    message = std::move(items_.front().message);
    held_ -= items_.front().bytes;
    items_.pop_front();
    // Every waiting sender is woken, not just one, as the room freed may suit a small message but
    // not a large one. Those that still find no room register again.
    waiting.swap(waiting_senders_);
  }
  for (auto& sender : waiting)
    sender->notify();
  return message;
}

bool HostMessageChannel::closed() const {
  platform::MutexLock lock(mutex_);
  return senders_ == 0 && items_.empty();
}

size_t HostMessageChannel::waiting() const {
  platform::MutexLock lock(mutex_);
  return items_.size();
}

size_t HostMessageChannel::held_bytes() const {
  platform::MutexLock lock(mutex_);
  return held_;
}

size_t HostMessageChannel::peak_bytes() const {
  platform::MutexLock lock(mutex_);
  return peak_;
}

uint64_t HostMessageChannel::dropped() const {
  platform::MutexLock lock(mutex_);
  return dropped_;
}

bool HostMessageChannel::sender_out_of_memory() const {
  return out_of_memory_.load();
}

void HostMessageChannel::set_receiver_wake(std::shared_ptr<platform::CrossThreadSignal> wake) {
  platform::MutexLock lock(mutex_);
  receiver_wake_ = std::move(wake);
}

void HostMessageChannel::close_receiver() {
  std::vector<std::shared_ptr<platform::CrossThreadSignal>> waiting;
  std::deque<Item> released;
  {
    platform::MutexLock lock(mutex_);
    receiver_gone_ = true;
    // Swapped into a local that outlives the lock, so the queued messages are destroyed without
    // holding up other threads. The woken senders then find the receiver gone and return false.
    released.swap(items_);
    held_ = 0;
    waiting.swap(waiting_senders_);
  }
  for (auto& sender : waiting)
    sender->notify();
}

}  // namespace tavren::media
