#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

// An unbounded one-way channel between two threads. Dropping the receiving end is how a
// task is abandoned (later sends fail); dropping the sending end closes the channel, so a
// receiver can tell a worker that ended without a word from one still busy.
namespace tavren::desktop::signin {

namespace detail {
template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::deque<T> items;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  ~Sender() { close(); }

  // False when the receiver is gone; the item is then dropped.
  bool send(T item) {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->items.push_back(std::move(item));
    state_->changed.notify_all();
    return true;
  }

 private:
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
    state_->changed.notify_all();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// What a look at the channel found: an item, nothing yet, or nothing ever again.
template <typename T>
struct Received {
  std::optional<T> item;
  bool closed = false;  // the sender is gone and nothing is left
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    stop_ = std::move(other.stop_);
    return *this;
  }
  ~Receiver() { close(); }

  // From now on a stop requested through `stop` reads as the sender's end, so that whoever
  // owns the thread can end a wait on this channel without the sender.
  void close_on(std::stop_token stop) { stop_ = std::move(stop); }

  Received<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    return take();
  }

  // Waits up to `limit` for an item or the sender's end. Never on the window's thread.
  Received<T> receive_for(std::chrono::nanoseconds limit) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, stop_, limit,
                             [&] { return !state_->items.empty() || !state_->sender_alive; });
    return take();
  }

 private:
  Received<T> take() {
    if (!state_->items.empty()) {
      Received<T> got{std::move(state_->items.front()), false};
      state_->items.pop_front();
      return got;
    }
    return {std::nullopt, !state_->sender_alive || stop_.stop_requested()};
  }
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->items.clear();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
  std::stop_token stop_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace tavren::desktop::signin
