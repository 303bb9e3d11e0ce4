#pragma once

// What both stacks run with, so that the figures compare the stacks and not their
// settings: ngtcp2's BBR on both senders (and receivers), the same flow-control windows
// with no auto-tuning, and the socket buffers the kernel gives a socket that asks for
// none, which is what the ngtcp2 examples keep.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quic/transport_settings.hpp"

namespace tavren::bench {

inline constexpr uint64_t kStreamWindow = 4'000'000;
inline constexpr uint64_t kConnectionWindow = 4 * kStreamWindow;

// The kernel's default buffer sizes (net.core.rmem_default and wmem_default).
struct SocketBuffers {
  uint64_t receive = 0;
  uint64_t send = 0;
};
SocketBuffers kernel_default_socket_buffers();

// While it lives, every socket of ours that this process opens, the kit server's too,
// ends up with the kernel's default buffers. Both ends read their socket settings from
// the environment, so this sets it, and puts back what was there when it goes.
class KernelDefaultSocketBuffers {
 public:
  KernelDefaultSocketBuffers();
  ~KernelDefaultSocketBuffers();
  KernelDefaultSocketBuffers(const KernelDefaultSocketBuffers&) = delete;
  KernelDefaultSocketBuffers& operator=(const KernelDefaultSocketBuffers&) = delete;

 private:
  std::optional<std::string> previous_receive_;
  std::optional<std::string> previous_send_;
};

// Our client's transport: BBR and the windows above.
quic::TransportSettings matched_client_transport();

// What gtlsserver and gtlsclient add to their arguments for the same.
std::vector<std::string> matched_server_arguments();
std::vector<std::string> matched_client_arguments();

}  // namespace tavren::bench
