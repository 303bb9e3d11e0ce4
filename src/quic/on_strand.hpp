#pragma once

#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

namespace tavren::quic {

namespace detail {
// co_spawn hands its result over default-constructed on failure; a Result has no such form.
template <typename T>
asio::awaitable<std::optional<T>> as_optional(asio::awaitable<T> task) {
  co_return co_await std::move(task);
}
}  // namespace detail

// Runs `task` on `strand` (an endpoint's, where its connections and streams live) and
// resumes the caller on its own executor with the result.
template <typename Strand, typename T>
asio::awaitable<T> on_strand(Strand strand, asio::awaitable<T> task) {
  auto wrapped = detail::as_optional(std::move(task));
  auto spawned = asio::co_spawn(std::move(strand), std::move(wrapped), asio::use_awaitable);
  auto done = co_await std::move(spawned);
  co_return std::move(*done);
}

}  // namespace tavren::quic
