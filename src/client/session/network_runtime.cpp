/*
 * Runs one io_context on a pool of threads, from start until the destructor has joined the last of
 * them. A work guard keeps idle workers inside run, and a worker whose handler throws reports the
 * text and goes back in.
 */
#include "client/session/network_runtime.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "client/session/unexpected_end.hpp"
#include "platform/processors.hpp"

namespace tavren::client {

NetworkRuntime::NetworkRuntime(unsigned workers, EscapeReport escaped)
    : io_(static_cast<int>(workers)),
      work_(asio::make_work_guard(io_)),
      escaped_(std::move(escaped)) {}

Result<std::unique_ptr<NetworkRuntime>> NetworkRuntime::start(unsigned workers,
                                                              EscapeReport escaped) {
  std::unique_ptr<NetworkRuntime> runtime(new NetworkRuntime(workers, std::move(escaped)));
  try {
    for (unsigned i = 0; i < workers; ++i)
      runtime->threads_.emplace_back([raw = runtime.get()] { raw->run_worker(); });
  } catch (const std::system_error& e) {
    // Only started threads are counted, so a failure after two names thread 3. Returning destroys
    // the runtime, which stops and joins those two.
    return Error(e.what()).context(
        fmt::format("could not start worker thread {} of {}", runtime->workers() + 1, workers));
  }
  return runtime;
}

NetworkRuntime::~NetworkRuntime() {
  work_.reset();
  // Without the stop, workers would first finish all outstanding work. The joins must precede
  // member destruction, since workers still use the context and destroying a joinable thread
  // terminates the process.
  io_.stop();
  for (auto& thread : threads_)
    thread.join();
}

void NetworkRuntime::run_worker() {
  for (;;) {
    try {
      // A normal return means the context was stopped or ran out of work; after an exception, run
      // may be called again without a restart.
      io_.run();
      return;
    } catch (const std::exception& e) {
      if (escaped_) escaped_(e.what());
    } catch (...) {
      if (escaped_) escaped_(kUnknownException);
    }
  }
}

unsigned default_worker_count() {
  return std::max(2U, platform::usable_processor_count());
}

Result<std::unique_ptr<NetworkRuntime>> default_network_runtime(EscapeReport escaped) {
  return NetworkRuntime::start(default_worker_count(), std::move(escaped));
}

}  // namespace tavren::client
