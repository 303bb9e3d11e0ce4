#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "platform/error.hpp"

namespace tavren::client {

// Told the text of an exception that escaped a handler on a worker; that worker runs on.
using EscapeReport = std::function<void(std::string_view what)>;

// The network thread's asynchronous runtime: one io_context run by a pool of worker
// threads, with its socket and timer services. Destroying it stops the context and joins
// the workers; what was still queued is released with the context.
class NetworkRuntime {
 public:
  static Result<std::unique_ptr<NetworkRuntime>> start(unsigned workers, EscapeReport escaped);
  ~NetworkRuntime();
  NetworkRuntime(const NetworkRuntime&) = delete;
  NetworkRuntime& operator=(const NetworkRuntime&) = delete;

  asio::any_io_executor executor() { return io_.get_executor(); }
  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

 private:
  NetworkRuntime(unsigned workers, EscapeReport escaped);
  void run_worker();

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  EscapeReport escaped_;
  std::vector<std::thread> threads_;
};

// One worker per processor this process may run on, and never fewer than two: a session's
// end joins its decode thread from a worker while the others go on.
unsigned default_worker_count();

// Builds the runtime, or says why it could not; a test puts a failing one in its place.
using RuntimeBuilder = std::function<Result<std::unique_ptr<NetworkRuntime>>(EscapeReport escaped)>;
Result<std::unique_ptr<NetworkRuntime>> default_network_runtime(EscapeReport escaped);

}  // namespace tavren::client
