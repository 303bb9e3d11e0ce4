#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

namespace tavren::platform {

// Wakes the tasks of one executor that wait for one kind of event (a stream readable, a
// handshake done). Any thread: see CrossThreadSignal. Each kind has its own signal, so an
// event wakes only the tasks it concerns. Used on one executor: a waiter checks its
// condition and waits without a gap, so no notification falls between the two.
class ExecutorSignal {
 public:
  explicit ExecutorSignal(const asio::any_io_executor& executor);
  ExecutorSignal(const ExecutorSignal&) = delete;
  ExecutorSignal& operator=(const ExecutorSignal&) = delete;

  void notify() { timer_.cancel(); }
  asio::awaitable<void> wait();

 private:
  asio::steady_timer timer_;
};

}  // namespace tavren::platform
