#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace tavren {

// A one-way queue between threads that never blocks its senders. It closes when every
// sender is gone; a send after the receiver went away is dropped. A receiver on an event
// loop is woken through its notify callback; a worker thread of its own may block on
// receive_for instead.
template <typename T>
class UnboundedQueue {
  struct State {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<T> items;
    bool senders_gone = false;
    bool receiver_gone = false;
    std::function<void()> notify;  // the receiving side's wake-up, called outside the lock

    void wake(std::unique_lock<std::mutex>& lock) {
      auto call = notify;
      lock.unlock();
      changed.notify_all();
      if (call) call();
    }
  };

  // Marks its side gone when the last handle on it goes.
  struct SendSide {
    std::shared_ptr<State> state;
    ~SendSide() {
      std::unique_lock lock(state->mutex);
      state->senders_gone = true;
      state->wake(lock);
    }
  };

 public:
  class Sender {
   public:
    // False when the receiver is gone and the item was dropped.
    bool send(T item) const {
      std::unique_lock lock(side_->state->mutex);
      if (side_->state->receiver_gone) return false;
      side_->state->items.push_back(std::move(item));
      side_->state->wake(lock);
      return true;
    }

   private:
    friend class UnboundedQueue;
    explicit Sender(std::shared_ptr<SendSide> side) : side_(std::move(side)) {}
    std::shared_ptr<SendSide> side_;
  };

  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        leave();
        state_ = std::move(other.state_);
        stop_ = std::move(other.stop_);
      }
      return *this;
    }
    ~Receiver() { leave(); }

    std::optional<T> try_receive() {
      std::lock_guard lock(state_->mutex);
      return take();
    }
    // Blocks up to `limit` for an item, the senders' end or the stop given to close_on.
    // Only for a thread of its own, never an event loop's.
    std::optional<T> receive_for(std::chrono::nanoseconds limit) {
      std::unique_lock lock(state_->mutex);
      state_->changed.wait_for(lock, stop_, limit,
                               [&] { return !state_->items.empty() || state_->senders_gone; });
      return take();
    }
    // Every sender is gone (or the close_on stop was requested) and nothing is left to take.
    bool closed() const {
      std::lock_guard lock(state_->mutex);
      return (state_->senders_gone || stop_.stop_requested()) && state_->items.empty();
    }
    // Whether a sender still exists.
    bool senders_alive() const {
      std::lock_guard lock(state_->mutex);
      return !state_->senders_gone;
    }
    // From now on a stop requested through `stop` reads as the senders' end, so that whoever
    // owns the receiving thread can end its wait without the senders.
    void close_on(std::stop_token stop) { stop_ = std::move(stop); }
    // Called after every send and when the last sender goes, on the sending thread.
    void set_notify(std::function<void()> notify) {
      std::lock_guard lock(state_->mutex);
      state_->notify = std::move(notify);
    }

   private:
    friend class UnboundedQueue;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::optional<T> take() {
      if (state_->items.empty()) return std::nullopt;
      T item = std::move(state_->items.front());
      state_->items.pop_front();
      return item;
    }
    void leave() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->receiver_gone = true;
      state_->items.clear();
    }

    std::shared_ptr<State> state_;
    std::stop_token stop_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    auto side = std::shared_ptr<SendSide>(new SendSide{state});
    return {Sender(std::move(side)), Receiver(std::move(state))};
  }
  // A receiver that never had a sender: closed from the start.
  static Receiver without_senders() { return make().second; }
};

}  // namespace tavren
