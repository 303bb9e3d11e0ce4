/*
 * Races the signal against a timer and returns when either finishes; the caller is not told which
 * one it was.
 */
#include "media/session/wait_at_most.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace tavren::media {

asio::awaitable<void> wait_at_most(platform::CrossThreadSignal& signal,
                                   std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer deadline(co_await asio::this_coro::executor);
  deadline.expires_after(limit);
  // As a tuple the timer hands back its error code as a value, so cancelling it does not throw.
  auto either =
      signal.wait() || deadline.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  co_await std::move(either);
}

}  // namespace tavren::media
