#pragma once

#include <typeinfo>

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

namespace tavren::platform {

// The executor's target when it is of type `Executor`; Asio's target() casts without checking.
template <typename Executor>
const Executor* target_of(const asio::any_io_executor& executor) {
  if (!executor || executor.target_type() != typeid(Executor)) return nullptr;
  return executor.target<Executor>();
}

// Whether this thread is running `executor` now: for the assertions of objects that belong
// to one executor (a connection and its streams live on their endpoint's strand). Executors
// of other kinds cannot be asked and pass.
inline bool running_on(const asio::any_io_executor& executor) {
  if (const auto* strand = target_of<asio::strand<asio::any_io_executor>>(executor))
    return strand->running_in_this_thread();
  if (const auto* strand = target_of<asio::strand<asio::io_context::executor_type>>(executor))
    return strand->running_in_this_thread();
  if (const auto* plain = target_of<asio::io_context::executor_type>(executor))
    return plain->running_in_this_thread();
  return true;
}

// The io_context under `executor` and the strands it is wrapped in; null for other kinds.
inline asio::io_context* io_context_of(const asio::any_io_executor& executor) {
  if (const auto* strand = target_of<asio::strand<asio::any_io_executor>>(executor))
    return io_context_of(strand->get_inner_executor());
  if (const auto* strand = target_of<asio::strand<asio::io_context::executor_type>>(executor))
    return &strand->get_inner_executor().context();
  if (const auto* plain = target_of<asio::io_context::executor_type>(executor))
    return &plain->context();
  return nullptr;
}

// Whether the io_context behind `executor` has stopped, so that no thread runs its handlers
// until it is restarted: an object of that executor may then be taken down from here.
inline bool context_stopped(const asio::any_io_executor& executor) {
  const auto* io = io_context_of(executor);
  return io != nullptr && io->stopped();
}

}  // namespace tavren::platform
