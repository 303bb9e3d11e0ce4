#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace tavren::platform {

// The kernel's tables of sockets and processes; a test may point it elsewhere.
inline const std::filesystem::path kProcRoot = "/proc";

// The inodes of the TCP sockets listening on 127.0.0.1 at `port` in the text of
// /proc/net/tcp.
std::vector<uint64_t> loopback_listener_inodes(std::string_view proc_net_tcp, uint16_t port);

// Whether process `pid` runs and holds the socket that listens on 127.0.0.1 at `port`.
// A process of another user, whose sockets cannot be seen, does not hold it.
Result<bool> process_listens_on_loopback(uint32_t pid, uint16_t port,
                                         const std::filesystem::path& proc = kProcRoot);

}  // namespace tavren::platform
