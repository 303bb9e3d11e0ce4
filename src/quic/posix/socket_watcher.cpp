#include "quic/socket_watcher.hpp"

#include <utility>

#include <asio/posix/stream_descriptor.hpp>

namespace tavren::quic {

// Readiness waits on the socket's descriptor through the reactor; the socket keeps its
// descriptor and reads and writes it itself (recvmmsg, sendmsg with segments).
class SocketWatcher::Waits {
 public:
  Waits(const asio::any_io_executor& executor, UdpSocket& socket)
      : descriptor_(executor, socket.native_handle()) {}
  Waits(const Waits&) = delete;
  Waits& operator=(const Waits&) = delete;
  ~Waits() { descriptor_.release(); }

  void wait(asio::posix::descriptor_base::wait_type type, Handler handler) {
    descriptor_.async_wait(type, std::move(handler));
  }
  void cancel() {
    std::error_code ignored;
    descriptor_.cancel(ignored);
  }

 private:
  asio::posix::stream_descriptor descriptor_;
};

SocketWatcher::SocketWatcher(const asio::any_io_executor& executor, UdpSocket& socket)
    : waits_(std::make_unique<Waits>(executor, socket)) {}

SocketWatcher::~SocketWatcher() = default;

void SocketWatcher::wait_readable(Handler handler) {
  waits_->wait(asio::posix::descriptor_base::wait_read, std::move(handler));
}

void SocketWatcher::wait_writable(Handler handler) {
  waits_->wait(asio::posix::descriptor_base::wait_write, std::move(handler));
}

void SocketWatcher::cancel() {
  waits_->cancel();
}

}  // namespace tavren::quic
