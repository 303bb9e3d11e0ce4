/*
 * Gives both stacks equal congestion control, flow-control windows and socket buffers, as a
 * settings struct for our client and as command-line flags for the example programs. Buffer sizes
 * travel through environment variables instead, which the guard class overwrites and later
 * restores. Changing the environment can race with reads on other threads, so create and destroy
 * the guard while no others run.
 */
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
  // A file that is absent, unparsable or holds 0 falls back to the default.
  return in >> value && value > 0 ? value : kLinuxDefaultBuffer;
}

constexpr const char* kReceiveBuffer = "TAVREN_UDP_RECV_BUFFER";
constexpr const char* kSendBuffer = "TAVREN_UDP_SEND_BUFFER";

std::optional<std::string> read_environment(const char* name) {
  const char* value = ::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copies the text, since a later setenv may invalidate the pointer.
  return value;
}

// An empty value is put back as empty; only a variable that was unset is removed.
void restore_environment(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

// The kernel doubles what a socket asks for, for its own bookkeeping.
std::string request_for(uint64_t granted) {
  // 212,992 becomes a request for 106,496, which the kernel doubles back to 212,992.
  return std::to_string(granted / 2);
}

}  // namespace

SocketBuffers kernel_default_socket_buffers() {
  return {read_sysctl("/proc/sys/net/core/rmem_default"),
          read_sysctl("/proc/sys/net/core/wmem_default")};
}

KernelDefaultSocketBuffers::KernelDefaultSocketBuffers()
    : previous_receive_(read_environment(kReceiveBuffer)),
      previous_send_(read_environment(kSendBuffer)) {
  const auto buffers = kernel_default_socket_buffers();
  ::setenv(kReceiveBuffer, request_for(buffers.receive).c_str(), 1);
  ::setenv(kSendBuffer, request_for(buffers.send).c_str(), 1);
}

KernelDefaultSocketBuffers::~KernelDefaultSocketBuffers() {
  restore_environment(kReceiveBuffer, previous_receive_);
  restore_environment(kSendBuffer, previous_send_);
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
  // The limits come out as 16000000 and 4000000, equal to our client's windows; bidi-local covers
  // streams the client opens itself.
  return {"--cc=bbr", "--max-data=" + std::to_string(kConnectionWindow),
          "--max-stream-data-bidi-local=" + std::to_string(kStreamWindow), "--max-window=0",
          "--max-stream-window=0"};
}

}  // namespace tavren::bench
