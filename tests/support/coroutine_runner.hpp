#pragma once

// Runs a test's own io_context on the test's thread: one coroutine to its end, or until a
// condition on what its handlers change holds, within a time limit.

#include <chrono>
#include <functional>
#include <future>
#include <optional>

#include <gtest/gtest.h>
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

namespace tavren::testing {

namespace detail {
template <typename T>
asio::awaitable<std::optional<T>> wrapped(std::function<asio::awaitable<T>()> body) {
  co_return co_await body();
}
}  // namespace detail

// The body's result, or nothing (and a test failure) when it has not ended by `limit`. The
// body runs on `executor`, one of `io`'s (a connection's strand).
template <typename T>
std::optional<T> run_coroutine(asio::io_context& io, const asio::any_io_executor& executor,
                               std::function<asio::awaitable<T>()> body,
                               std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
  auto future = asio::co_spawn(executor, detail::wrapped<T>(std::move(body)), asio::use_future);
  io.restart();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    io.run_for(std::chrono::milliseconds(5));
  }
  if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    ADD_FAILURE() << "timed out";
    return std::nullopt;
  }
  return future.get();
}

template <typename T>
std::optional<T> run_coroutine(asio::io_context& io, std::function<asio::awaitable<T>()> body,
                               std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
  return run_coroutine<T>(io, io.get_executor(), std::move(body), limit);
}

// Runs `io` until `condition` holds, for at most `limit`; whether it held. For state that only
// the io_context's handlers change, with nothing to await: it is looked at after each handler,
// the only moments it can change.
inline bool run_until(asio::io_context& io, const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
  io.restart();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (io.run_one_until(deadline) == 0 && io.stopped()) return condition();  // nothing left
  }
  return true;
}

}  // namespace tavren::testing
