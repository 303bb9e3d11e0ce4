/*
 * Waits on a timer set to the latest possible time, so that in practice a cancel ends the wait.
 */
#include "platform/executor_signal.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace tavren::platform {

ExecutorSignal::ExecutorSignal(const asio::any_io_executor& executor)
    : timer_(executor, asio::steady_timer::time_point::max()) {}

asio::awaitable<void> ExecutorSignal::wait() {
  // as_tuple returns the cancel's error code instead of throwing it.
  co_await timer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

}  // namespace tavren::platform
