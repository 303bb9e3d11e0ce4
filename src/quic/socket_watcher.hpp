#pragma once

// SocketWatcher: waits until an endpoint's UDP socket can be read or written, on the
// endpoint's strand, and cancels those waits. Both systems' watchers take
//   SocketWatcher(executor, UdpSocket&), wait_readable(handler), wait_writable(handler),
//   cancel()
// with handlers called as void(std::error_code).
#ifdef _WIN32
#include "quic/win32/socket_watcher.hpp"
#else
#include "quic/posix/socket_watcher.hpp"
#endif
