#pragma once

#include <cassert>

#include <asio/any_io_executor.hpp>

namespace tavren::quic {

// Whether the calling thread runs `executor` now. True for an executor that cannot tell
// (an executor of another kind than a strand or an io_context's).
bool running_on(const asio::any_io_executor& executor);

}  // namespace tavren::quic

// Objects that belong to one executor (connections, streams, their signals) check each use
// in debug builds: a use from another thread is a race that may only show on a busy runtime.
#define TAVREN_ASSERT_ON_EXECUTOR(executor) assert(::tavren::quic::running_on(executor))
