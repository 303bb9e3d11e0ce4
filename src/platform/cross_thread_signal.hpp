#pragma once

#include <memory>
#include <system_error>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

namespace tavren::platform {

// A wake-up with one waiter: any thread may notify it, notifies while nobody waits fold
// into one, and the waiter awaits it without blocking its io_context thread.
class CrossThreadSignal {
 public:
  explicit CrossThreadSignal(asio::any_io_executor executor) : channel_(std::move(executor), 1) {}

  void notify() { channel_.try_send(std::error_code{}, true); }
  asio::awaitable<void> wait() { co_await channel_.async_receive(asio::use_awaitable); }
  // Forgets a notify that nobody waited for.
  void clear() {
    channel_.try_receive([](std::error_code, bool) {});
  }

 private:
  asio::experimental::concurrent_channel<void(std::error_code, bool)> channel_;
};

}  // namespace tavren::platform
