#pragma once

// Runs a test's call on the executor its object lives on (a connection's strand) and waits
// for it, while the test thread runs the io_context behind that executor.

#include <atomic>
#include <chrono>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

namespace tavren::testing {

// What `work` returns, once it has run on `executor`. Nothing else of the test runs on `io`
// meanwhile, so `work` may take the test's locals by reference.
template <typename Work>
std::invoke_result_t<Work&> run_on(asio::io_context& io, const asio::any_io_executor& executor,
                                   Work&& work) {
  using Value = std::invoke_result_t<Work&>;
  if constexpr (std::is_void_v<Value>) {
    run_on(io, executor, [&] {
      work();
      return true;
    });
  } else {
    std::atomic<bool> done = false;
    std::optional<Value> value;
    asio::post(executor, [&] {
      value.emplace(work());
      done = true;
    });
    io.restart();
    while (!done) {
      if (io.run_one_for(std::chrono::milliseconds(10)) == 0 && io.stopped()) io.restart();
    }
    return std::move(*value);
  }
}

}  // namespace tavren::testing
