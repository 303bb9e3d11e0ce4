#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "platform/mutex.hpp"

namespace tavren {

// A one-way queue between threads that never blocks its senders. It closes when every
// sender is gone; a send after the receiver went away is dropped. A receiver on an event
// loop is woken through its notify callback; a worker thread of its own may block on
// receive_for instead.
template <typename T>
class UnboundedQueue {
  struct State {
    platform::Mutex mutex;
    platform::ConditionVariable changed;
    std::deque<T> items TAVREN_GUARDED_BY(mutex);
    bool senders_gone TAVREN_GUARDED_BY(mutex) = false;
    bool receiver_gone TAVREN_GUARDED_BY(mutex) = false;
    // the receiving side's wake-up, called outside the lock
    std::function<void()> notify TAVREN_GUARDED_BY(mutex);

    // With the lock let go: `call` is the notify copied under it.
    void wake(const std::function<void()>& call) {
      changed.notify_all();
      if (call) call();
    }
  };

  // Marks its side gone when the last handle on it goes.
  struct SendSide {
    std::shared_ptr<State> state;
    ~SendSide() {
      platform::MutexLock lock(state->mutex);
      state->senders_gone = true;
      auto call = state->notify;
      lock.unlock();
      state->wake(call);
    }
  };

 public:
  class Sender {
   public:
    // False when the receiver is gone and the item was dropped.
    bool send(T item) const {
      State& state = *side_->state;
      platform::MutexLock lock(state.mutex);
      if (state.receiver_gone) return false;
      state.items.push_back(std::move(item));
      auto call = state.notify;
      lock.unlock();
      state.wake(call);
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
      platform::MutexLock lock(state_->mutex);
      return take();
    }
    // Blocks up to `limit` for an item, the senders' end or the stop given to close_on.
    // Only for a thread of its own, never an event loop's.
    std::optional<T> receive_for(std::chrono::nanoseconds limit) {
      platform::MutexLock lock(state_->mutex);
      state_->changed.wait_for(state_->mutex, stop_, limit, [&]() TAVREN_REQUIRES(state_->mutex) {
        return !state_->items.empty() || state_->senders_gone;
      });
      return take();
    }
    // Every sender is gone (or the close_on stop was requested) and nothing is left to take.
    bool closed() const {
      platform::MutexLock lock(state_->mutex);
      return (state_->senders_gone || stop_.stop_requested()) && state_->items.empty();
    }
    // Whether a sender still exists.
    bool senders_alive() const {
      platform::MutexLock lock(state_->mutex);
      return !state_->senders_gone;
    }
    // From now on a stop requested through `stop` reads as the senders' end, so that whoever
    // owns the receiving thread can end its wait without the senders.
    void close_on(std::stop_token stop) { stop_ = std::move(stop); }
    // Called after every send and when the last sender goes, on the sending thread.
    void set_notify(std::function<void()> notify) {
      platform::MutexLock lock(state_->mutex);
      state_->notify = std::move(notify);
    }

   private:
    friend class UnboundedQueue;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::optional<T> take() TAVREN_REQUIRES(state_->mutex) {
      if (state_->items.empty()) return std::nullopt;
      T item = std::move(state_->items.front());
      state_->items.pop_front();
      return item;
    }
    void leave() {
      if (!state_) return;
      platform::MutexLock lock(state_->mutex);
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
