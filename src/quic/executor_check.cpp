/*
 * Answers whether the calling thread is inside an executor by looking behind the type-erased
 * any_io_executor. It tries two strand types and then the plain io_context executor, and the first
 * type that matches gives the answer.
 */
#include "quic/executor_check.hpp"

#include <typeinfo>

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

namespace tavren::quic {

namespace {

// Asio's target() casts without checking the type, so the type is checked first.
template <typename Executor>
const Executor* as(const asio::any_io_executor& executor) {
  return executor.target_type() == typeid(Executor) ? executor.target<Executor>() : nullptr;
}

}  // namespace

bool running_on(const asio::any_io_executor& executor) {
  if (const auto* strand = as<asio::strand<asio::any_io_executor>>(executor))
    return strand->running_in_this_thread();
  if (const auto* strand = as<asio::strand<asio::io_context::executor_type>>(executor))
    return strand->running_in_this_thread();
  if (const auto* context = as<asio::io_context::executor_type>(executor))
    return context->running_in_this_thread();
  // An empty executor also ends here, since its target type matches none of the three.
  return true;
}

}  // namespace tavren::quic
