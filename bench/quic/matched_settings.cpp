#include "matched_settings.hpp"

#include <stdlib.h>

#include <fstream>

namespace tavren::bench {
namespace {

// What Linux gives when nothing is configured.
constexpr uint64_t kLinuxDefaultBuffer = 212'992;

uint64_t read_sysctl(const char* path) {
  std::ifstream in(path);
  uint64_t value = 0;
  return in >> value && value > 0 ? value : kLinuxDefaultBuffer;
}

// The kernel doubles what a socket asks for, for its own bookkeeping.
std::string request_for(uint64_t granted) {
  return std::to_string(granted / 2);
}

}  // namespace

SocketBuffers kernel_default_socket_buffers() {
  return {read_sysctl("/proc/sys/net/core/rmem_default"),
          read_sysctl("/proc/sys/net/core/wmem_default")};
}

void match_socket_buffers_to_the_kernel_defaults() {
  const auto buffers = kernel_default_socket_buffers();
  ::setenv("TAVREN_UDP_RECV_BUFFER", request_for(buffers.receive).c_str(), 1);
  ::setenv("TAVREN_UDP_SEND_BUFFER", request_for(buffers.send).c_str(), 1);
}

quic::TransportSettings matched_client_transport() {
  quic::TransportSettings transport;
  transport.congestion.kind = quic::CongestionKind::bbr;
  transport.stream_receive_window = kStreamWindow;
  transport.connection_receive_window = kConnectionWindow;
  return transport;
}

std::vector<std::string> matched_server_arguments() {
  return {"--cc=bbr"};
}

std::vector<std::string> matched_client_arguments() {
  return {"--cc=bbr", "--max-data=" + std::to_string(kConnectionWindow),
          "--max-stream-data-bidi-local=" + std::to_string(kStreamWindow), "--max-window=0",
          "--max-stream-window=0"};
}

}  // namespace tavren::bench
