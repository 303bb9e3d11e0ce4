#include "quic/socket_watcher.hpp"

#include <winsock2.h>

#include <utility>

#include <asio/post.hpp>

namespace tavren::quic {

void SocketWatcher::start(platform::NativeSocket socket) {
  State& state = *state_;
  state.socket = socket;
  const WSAEVENT event = ::WSACreateEvent();
  if (event == WSA_INVALID_EVENT) {
    state.failed = std::error_code(::WSAGetLastError(), std::system_category());
    return;
  }
  std::error_code ignored;
  signal_.assign(event, ignored);
  state.event = event;
  if (::WSAEventSelect(socket, event, FD_READ | FD_WRITE) != 0) {
    state.failed = std::error_code(::WSAGetLastError(), std::system_category());
  }
}

SocketWatcher::~SocketWatcher() {
  // The socket goes on alone: it no longer signals the event, which the wait closes.
  if (state_->event != nullptr) (void)::WSAEventSelect(state_->socket, nullptr, 0);
}

void SocketWatcher::wait_readable(Handler handler) {
  State& state = *state_;
  if (state.failed || (state.ready & FD_READ) != 0) {
    state.ready &= ~FD_READ;
    return finish(handler, state.failed);
  }
  state.reading = std::move(handler);
  arm();
}

void SocketWatcher::wait_writable(Handler handler) {
  State& state = *state_;
  if (state.failed || (state.ready & FD_WRITE) != 0) {
    state.ready &= ~FD_WRITE;
    return finish(handler, state.failed);
  }
  state.writing = std::move(handler);
  arm();
}

void SocketWatcher::cancel() {
  std::error_code ignored;
  signal_.cancel(ignored);
  state_->armed = false;
  finish(state_->reading, asio::error::operation_aborted);
  finish(state_->writing, asio::error::operation_aborted);
}

// Handlers run later, never inside the call that asked for the wait.
void SocketWatcher::finish(Handler& handler, std::error_code ec) {
  if (!handler) return;
  asio::post(signal_.get_executor(),
             [handler = std::exchange(handler, nullptr), ec] { handler(ec); });
}

void SocketWatcher::arm() {
  if (state_->armed) return;
  state_->armed = true;
  signal_.async_wait([this, weak = std::weak_ptr<State>(state_)](std::error_code ec) {
    if (const auto alive = weak.lock()) signalled(ec);
  });
}

void SocketWatcher::signalled(std::error_code ec) {
  State& state = *state_;
  state.armed = false;
  if (ec) return;  // cancelled: cancel() told the waiters
  WSANETWORKEVENTS events{};
  // Resets the event; what it recorded is taken once.
  if (::WSAEnumNetworkEvents(state.socket, state.event, &events) != 0) {
    // Let both sides try the socket and hear its error themselves.
    events.lNetworkEvents = FD_READ | FD_WRITE;
  }
  state.ready |= events.lNetworkEvents & (FD_READ | FD_WRITE);
  if (state.reading && (state.ready & FD_READ) != 0) {
    state.ready &= ~FD_READ;
    finish(state.reading, {});
  }
  if (state.writing && (state.ready & FD_WRITE) != 0) {
    state.ready &= ~FD_WRITE;
    finish(state.writing, {});
  }
  if (state.reading || state.writing) arm();
}

}  // namespace tavren::quic
