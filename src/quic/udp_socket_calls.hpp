#pragma once

#include <cstdint>

#include "platform/error.hpp"
#include "platform/native_handle.hpp"
#include "protocol/net_address.hpp"
#include "quic/udp_socket_reports.hpp"

// The system calls that create and tune a UDP socket, one set per system; the order of the
// steps and what is reported stay with create_udp_socket.
namespace tavren::quic::udp_calls {

// A non-blocking UDP socket that programs this one starts do not inherit.
Result<platform::NativeSocket> open_socket(bool v6);
void close_socket(platform::NativeSocket socket);

Status make_v6_only(platform::NativeSocket socket);
Status set_buffer_size(platform::NativeSocket socket, bool receive, uint64_t bytes);
// The size granted; 0 when it cannot be read.
uint64_t buffer_size(platform::NativeSocket socket, bool receive);

// The type-of-service byte of the socket's packets (the traffic class on IPv6 where the
// system keeps one of its own).
Status set_type_of_service(platform::NativeSocket socket, bool v6, int tos);
Result<int> type_of_service(platform::NativeSocket socket, bool v6);

Status bind_socket(platform::NativeSocket socket, const protocol::SocketAddress& address);

// The set-up the endpoint's reads and writes rely on: ECN marks on receive, no
// fragmentation, and receive coalescing when asked for; with what it allows.
Result<OffloadState> probe_offloads(platform::NativeSocket socket, bool v6, bool coalesce);

}  // namespace tavren::quic::udp_calls
