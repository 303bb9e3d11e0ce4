#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace tavren::platform {

// A one-shot stop from one owner to one task. Dropping the sender stops as well, so a task
// never outlives the owner that forgot it.
class StopSignal {
  struct State {
    std::mutex mutex;
    bool raised = false;
    std::function<void()> notify;
  };

 public:
  class Sender {
   public:
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        send();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Sender() { send(); }

    void send() {
      if (!state_) return;
      std::unique_lock lock(state_->mutex);
      state_->raised = true;
      auto notify = state_->notify;
      lock.unlock();
      if (notify) notify();
    }

   private:
    friend class StopSignal;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    bool stopped() const {
      std::lock_guard lock(state_->mutex);
      return state_->raised;
    }
    // Called once the stop is sent, on the sender's thread.
    void set_notify(std::function<void()> notify) {
      std::lock_guard lock(state_->mutex);
      state_->notify = std::move(notify);
    }

   private:
    friend class StopSignal;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace tavren::platform
