#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

namespace tavren::platform {

// Whether this thread is running `executor` now: for the assertions of objects that belong
// to one executor (a connection and its streams live on their endpoint's strand). Executors
// of other kinds cannot be asked and pass.
inline bool running_on(const asio::any_io_executor& executor) {
  if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>())
    return strand->running_in_this_thread();
  if (const auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>())
    return strand->running_in_this_thread();
  if (const auto* plain = executor.target<asio::io_context::executor_type>())
    return plain->running_in_this_thread();
  return true;
}

}  // namespace tavren::platform
