#pragma once

#include <chrono>

#include <asio/awaitable.hpp>

#include "platform/cross_thread_signal.hpp"

namespace tavren::media {

// Waits for `signal`, but no longer than `limit`: a task that should end soon is given a
// grace, never a hang.
asio::awaitable<void> wait_at_most(platform::CrossThreadSignal& signal,
                                   std::chrono::milliseconds limit);

}  // namespace tavren::media
