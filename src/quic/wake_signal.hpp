#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

namespace tavren::quic {

// Wakes the tasks that wait for one kind of event. Each kind has its own signal, so an
// event wakes only the tasks it concerns. Used on one executor: a waiter checks its
// condition and waits without a gap, so no notification falls between the two.
class WakeSignal {
 public:
  explicit WakeSignal(const asio::any_io_executor& executor);
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void notify() { timer_.cancel(); }
  asio::awaitable<void> wait();

 private:
  asio::steady_timer timer_;
};

}  // namespace tavren::quic
