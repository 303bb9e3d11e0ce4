#pragma once

#include <system_error>
#include <utility>

#include <asio/ip/udp.hpp>

#include "quic/udp_socket.hpp"

namespace tavren::quic {

// Readiness waits through an Asio socket that adopts the UDP socket: Asio on IOCP answers a
// datagram socket's read and write waits from its select reactor. The reads and writes
// themselves stay with the socket (WSARecvMsg, WSASendMsg with segments), and so does its
// handle, until the Asio socket closes it.
class SocketWatcher {
 public:
  template <typename Executor>
  SocketWatcher(const Executor& executor, UdpSocket& socket) : adopted_(executor), owner_(socket) {
    const auto protocol = socket.family() == protocol::IpAddress::Family::V6 ? asio::ip::udp::v6()
                                                                             : asio::ip::udp::v4();
    std::error_code failed;
    adopted_.assign(protocol, socket.native_handle(), failed);
    // Not adopted, every wait ends at once with the error, and the endpoint hears nothing.
    owns_ = !failed;
  }
  SocketWatcher(const SocketWatcher&) = delete;
  SocketWatcher& operator=(const SocketWatcher&) = delete;
  // Asio closes what it adopted (it cannot give a handle back on every Windows): the socket
  // must not close it again.
  ~SocketWatcher() {
    if (owns_) owner_.release();
  }

  template <typename Handler>
  void wait_readable(Handler&& handler) {
    adopted_.async_wait(asio::socket_base::wait_read, std::forward<Handler>(handler));
  }
  template <typename Handler>
  void wait_writable(Handler&& handler) {
    adopted_.async_wait(asio::socket_base::wait_write, std::forward<Handler>(handler));
  }
  void cancel() {
    std::error_code ignored;
    adopted_.cancel(ignored);
  }

 private:
  asio::ip::udp::socket adopted_;
  UdpSocket& owner_;
  bool owns_ = false;
};

}  // namespace tavren::quic
