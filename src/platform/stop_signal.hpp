#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/mutex.hpp"

namespace tavren::platform {

// A one-shot stop from one owner to one task. Dropping the sender stops as well, so a task
// never outlives the owner that forgot it.
class StopSignal {
  struct State {
    Mutex mutex;
    bool raised TAVREN_GUARDED_BY(mutex) = false;
    std::function<void()> notify TAVREN_GUARDED_BY(mutex);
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
      MutexLock lock(state_->mutex);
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
      MutexLock lock(state_->mutex);
      return state_->raised;
    }
    // Called once the stop is sent, on the sender's thread.
    void set_notify(std::function<void()> notify) {
      MutexLock lock(state_->mutex);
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
