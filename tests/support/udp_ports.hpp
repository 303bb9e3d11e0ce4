#pragma once

#include <cstdint>
#include <string>

#include "platform/error.hpp"

namespace tavren::testing {

// A UDP port on the numeric address `ip` that was free a moment ago: another process
// may still take it first, so callers retry with a fresh one.
Result<uint16_t> free_udp_port(const std::string& ip);

// Whether some socket is bound to the port on `ip`.
bool udp_port_bound(const std::string& ip, uint16_t port);

}  // namespace tavren::testing
