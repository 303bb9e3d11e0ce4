#pragma once

#include <functional>
#include <memory>
#include <system_error>

#include <asio/windows/object_handle.hpp>

#include "quic/udp_socket.hpp"

namespace tavren::quic {

// Readiness waits through Winsock's network events: the socket signals an event object, which
// Asio waits on through the completion port. The socket stays the UDP socket's alone (its own
// reads and writes, WSARecvMsg and WSASendMsg with segments, and its closing): an Asio socket
// that adopted it would close it when the runtime shuts down, before a connection still
// queued there has sent its close.
class SocketWatcher {
 public:
  using Handler = std::function<void(std::error_code)>;

  template <typename Executor>
  SocketWatcher(const Executor& executor, UdpSocket& socket)
      : signal_(executor), state_(std::make_shared<State>()) {
    start(socket.native_handle());
  }
  SocketWatcher(const SocketWatcher&) = delete;
  SocketWatcher& operator=(const SocketWatcher&) = delete;
  ~SocketWatcher();

  void wait_readable(Handler handler);
  void wait_writable(Handler handler);
  void cancel();

 private:
  // What the event's waits share; they hold it weakly, since a wait can end after the watcher.
  struct State {
    platform::NativeSocket socket = platform::kNoSocket;
    void* event = nullptr;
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

}  // namespace tavren::quic
