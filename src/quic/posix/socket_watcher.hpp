#pragma once

#include <system_error>
#include <utility>

#include <asio/posix/stream_descriptor.hpp>

#include "quic/udp_socket.hpp"

namespace tavren::quic {

// Readiness waits on the socket's descriptor through the reactor; the socket keeps its
// descriptor and reads and writes it itself (recvmmsg, sendmsg with segments).
class SocketWatcher {
 public:
  template <typename Executor>
  SocketWatcher(const Executor& executor, UdpSocket& socket)
      : descriptor_(executor, socket.native_handle()) {}
  SocketWatcher(const SocketWatcher&) = delete;
  SocketWatcher& operator=(const SocketWatcher&) = delete;
  ~SocketWatcher() { descriptor_.release(); }

  template <typename Handler>
  void wait_readable(Handler&& handler) {
    descriptor_.async_wait(asio::posix::descriptor_base::wait_read, std::forward<Handler>(handler));
  }
  template <typename Handler>
  void wait_writable(Handler&& handler) {
    descriptor_.async_wait(asio::posix::descriptor_base::wait_write,
                           std::forward<Handler>(handler));
  }
  void cancel() {
    std::error_code ignored;
    descriptor_.cancel(ignored);
  }

 private:
  asio::posix::stream_descriptor descriptor_;
};

}  // namespace tavren::quic
