#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tavren {

// A queue from the window to the network side that never blocks its senders. It closes
// when every sender is gone; a send after the receiver went away is dropped.
template <typename T>
class UnboundedQueue {
  struct State {
    std::mutex mutex;
    std::deque<T> items;
    bool senders_gone = false;
    bool receiver_gone = false;
    std::function<void()> notify;  // the receiving side's wake-up, called outside the lock

    void wake(std::unique_lock<std::mutex>& lock) {
      auto call = notify;
      lock.unlock();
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
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->receiver_gone = true;
      state_->items.clear();
    }

    std::optional<T> try_receive() {
      std::lock_guard lock(state_->mutex);
      if (state_->items.empty()) return std::nullopt;
      T item = std::move(state_->items.front());
      state_->items.pop_front();
      return item;
    }
    // Every sender is gone and nothing is left to take.
    bool closed() const {
      std::lock_guard lock(state_->mutex);
      return state_->senders_gone && state_->items.empty();
    }
    // Called after every send and when the last sender goes, on the sending thread.
    void set_notify(std::function<void()> notify) {
      std::lock_guard lock(state_->mutex);
      state_->notify = std::move(notify);
    }

   private:
    friend class UnboundedQueue;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    auto side = std::shared_ptr<SendSide>(new SendSide{state});
    return {Sender(std::move(side)), Receiver(std::move(state))};
  }
};

}  // namespace tavren
