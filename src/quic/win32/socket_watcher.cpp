#include "quic/socket_watcher.hpp"

#include <winsock2.h>

#include <utility>

#include <asio/post.hpp>
#include <asio/windows/object_handle.hpp>

namespace tavren::quic {

// Readiness waits through Winsock's network events: the socket signals an event object, which
// Asio waits on through the completion port. The socket stays the UDP socket's alone (its own
// reads and writes, WSARecvMsg and WSASendMsg with segments, and its closing): an Asio socket
// that adopted it would close it when the runtime shuts down, before a connection still
// queued there has sent its close.
class SocketWatcher::Waits {
 public:
  Waits(const asio::any_io_executor& executor, UdpSocket& socket)
      : signal_(executor), state_(std::make_shared<State>()) {
    start(socket.native_handle());
  }
  Waits(const Waits&) = delete;
  Waits& operator=(const Waits&) = delete;
  ~Waits() {
    // The socket goes on alone: it no longer signals the event, which the wait closes.
    if (state_->event != nullptr) (void)::WSAEventSelect(state_->socket, nullptr, 0);
  }

  void wait(long event, Handler handler);
  void cancel();

 private:
  // What the event's waits share; they hold it weakly, since a wait can end after the watcher.
  struct State {
    platform::NativeSocket socket = platform::kNoSocket;
    WSAEVENT event = nullptr;
    long ready = 0;  // events recorded while nobody waited for them
    Handler reading;
    Handler writing;
    bool armed = false;
    std::error_code failed;  // the socket could not signal the event
  };

  void start(platform::NativeSocket socket);
  void arm();
  void signalled(std::error_code ec);
  void finish(Handler& handler, std::error_code ec);

  asio::windows::object_handle signal_;
  std::shared_ptr<State> state_;
};

void SocketWatcher::Waits::start(platform::NativeSocket socket) {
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

// `event` is FD_READ or FD_WRITE.
void SocketWatcher::Waits::wait(long event, Handler handler) {
  State& state = *state_;
  if (state.failed || (state.ready & event) != 0) {
    state.ready &= ~event;
    return finish(handler, state.failed);
  }
  (event == FD_READ ? state.reading : state.writing) = std::move(handler);
  arm();
}

void SocketWatcher::Waits::cancel() {
  std::error_code ignored;
  signal_.cancel(ignored);
  state_->armed = false;
  finish(state_->reading, asio::error::operation_aborted);
  finish(state_->writing, asio::error::operation_aborted);
}

// Handlers run later, never inside the call that asked for the wait.
void SocketWatcher::Waits::finish(Handler& handler, std::error_code ec) {
  if (!handler) return;
  asio::post(signal_.get_executor(),
             [handler = std::exchange(handler, nullptr), ec] { handler(ec); });
}

void SocketWatcher::Waits::arm() {
  if (state_->armed) return;
  state_->armed = true;
  signal_.async_wait([this, weak = std::weak_ptr<State>(state_)](std::error_code ec) {
    if (const auto alive = weak.lock()) signalled(ec);
  });
}

void SocketWatcher::Waits::signalled(std::error_code ec) {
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

SocketWatcher::SocketWatcher(const asio::any_io_executor& executor, UdpSocket& socket)
    : waits_(std::make_unique<Waits>(executor, socket)) {}

SocketWatcher::~SocketWatcher() = default;

void SocketWatcher::wait_readable(Handler handler) {
  waits_->wait(FD_READ, std::move(handler));
}

void SocketWatcher::wait_writable(Handler handler) {
  waits_->wait(FD_WRITE, std::move(handler));
}

void SocketWatcher::cancel() {
  waits_->cancel();
}

}  // namespace tavren::quic
