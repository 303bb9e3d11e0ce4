#pragma once

#include <cassert>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/executor_check.hpp"

namespace tavren::platform {

// Wakes the tasks of one executor that wait for one kind of event (a stream readable, a
// handshake done). Any thread: see CrossThreadSignal. Each kind has its own signal, so an
// event wakes only the tasks it concerns. Used on one executor: a waiter checks its
// condition and waits without a gap, so no notification falls between the two.
// Header-only: the platform library itself is also built by compilers without coroutines
// (the fuzz build), and only the network side uses this.
class ExecutorSignal {
 public:
  explicit ExecutorSignal(const asio::any_io_executor& executor)
      : timer_(executor, asio::steady_timer::time_point::max()) {}
  ExecutorSignal(const ExecutorSignal&) = delete;
  ExecutorSignal& operator=(const ExecutorSignal&) = delete;

  void notify() {
    assert(running_on(timer_.get_executor()));
    timer_.cancel();
  }
  asio::awaitable<void> wait() {
    assert(running_on(timer_.get_executor()));
    co_await timer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }

 private:
  asio::steady_timer timer_;
};

}  // namespace tavren::platform
