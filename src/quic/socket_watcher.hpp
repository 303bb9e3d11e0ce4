#pragma once

#include <functional>
#include <memory>
#include <system_error>

#include <asio/any_io_executor.hpp>

#include "quic/udp_socket.hpp"

namespace tavren::quic {

// Waits until an endpoint's UDP socket can be read or written, and cancels those waits; the
// handlers run on the executor given (the endpoint's strand), never inside the call that asked.
// The socket stays the UdpSocket's: it reads, writes and closes it itself. Each system waits
// its own way (posix/ and win32/socket_watcher.cpp).
class SocketWatcher {
 public:
  using Handler = std::function<void(std::error_code)>;

  SocketWatcher(const asio::any_io_executor& executor, UdpSocket& socket);
  SocketWatcher(const SocketWatcher&) = delete;
  SocketWatcher& operator=(const SocketWatcher&) = delete;
  ~SocketWatcher();

  void wait_readable(Handler handler);
  void wait_writable(Handler handler);
  void cancel();

 private:
  class Waits;
  std::unique_ptr<Waits> waits_;
};

}  // namespace tavren::quic
