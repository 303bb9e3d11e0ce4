#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/query.hpp>

#include "platform/mutex.hpp"

namespace tavren::platform {

namespace shutdown_detail {

struct Stops {
  Mutex mutex;
  bool shut TAVREN_GUARDED_BY(mutex) = false;
  uint64_t next TAVREN_GUARDED_BY(mutex) = 0;
  std::unordered_map<uint64_t, std::function<void()>> pending TAVREN_GUARDED_BY(mutex);
};

// Shut down before every service that existed when it was first used: asio shuts services
// down newest first.
class StopService final : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  explicit StopService(asio::execution_context& context)
      : service(context), stops_(std::make_shared<Stops>()) {}
  const std::shared_ptr<Stops>& stops() const { return stops_; }

 private:
  void shutdown() override {
    std::vector<std::function<void()>> due;
    {
      const MutexLock lock(stops_->mutex);
      stops_->shut = true;
      for (auto& [key, stop] : stops_->pending)
        due.push_back(std::move(stop));
      stops_->pending.clear();
    }
    for (auto& stop : due)
      stop();
  }

  std::shared_ptr<Stops> stops_;
};

}  // namespace shutdown_detail

// Runs a stop when the runtime shuts down, unless it is forgotten first. A thread of our own
// that uses a runtime's objects (its signals, its queues) must have ended before the runtime
// frees them: asio's services free their objects with no lock against other threads. Register
// once the objects the thread uses exist, so their services shut down after the stop has run.
class StopAtShutdown {
 public:
  StopAtShutdown() = default;
  template <typename Executor>
  StopAtShutdown(const Executor& executor, std::function<void()> stop)
      : stops_(asio::use_service<shutdown_detail::StopService>(
                   asio::query(executor, asio::execution::context))
                   .stops()) {
    const MutexLock lock(stops_->mutex);
    if (stops_->shut) {
      stops_.reset();
      return;
    }
    key_ = stops_->next++;
    stops_->pending.emplace(key_, std::move(stop));
  }
  StopAtShutdown(StopAtShutdown&& other) noexcept
      : stops_(std::move(other.stops_)), key_(other.key_) {}
  StopAtShutdown& operator=(StopAtShutdown&& other) noexcept {
    if (this != &other) {
      forget();
      stops_ = std::move(other.stops_);
      key_ = other.key_;
    }
    return *this;
  }
  StopAtShutdown(const StopAtShutdown&) = delete;
  StopAtShutdown& operator=(const StopAtShutdown&) = delete;
  ~StopAtShutdown() { forget(); }

  void forget() {
    if (!stops_) return;
    {
      const MutexLock lock(stops_->mutex);
      stops_->pending.erase(key_);
    }
    stops_.reset();
  }

 private:
  std::shared_ptr<shutdown_detail::Stops> stops_;
  uint64_t key_ = 0;
};

}  // namespace tavren::platform
