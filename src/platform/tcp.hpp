#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "platform/error.hpp"
#include "platform/native_handle.hpp"

namespace tavren::platform {

// The detail of a read or write that ran out of its time-out.
struct TimedOut {};

// A connected TCP stream; closed when it goes away. Reads and writes block, each for at
// most its time-out once one is set.
class TcpStream {
 public:
  TcpStream() = default;
  explicit TcpStream(NativeSocket socket) : fd_(socket) {}
  TcpStream(TcpStream&& other) noexcept : fd_(std::exchange(other.fd_, kNoSocket)) {}
  TcpStream& operator=(TcpStream&& other) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;
  ~TcpStream();

  // Connects to 127.0.0.1 at `port`, giving up after `timeout`.
  static Result<TcpStream> connect_loopback(uint16_t port, std::chrono::milliseconds timeout);

  Status set_read_timeout(std::chrono::milliseconds timeout);
  Status set_write_timeout(std::chrono::milliseconds timeout);
  Status write_all(std::string_view bytes);
  // Some bytes, 0 at the end of the stream.
  Result<size_t> read_some(std::span<char> buffer);

  NativeSocket fd() const { return fd_; }

 private:
  NativeSocket fd_ = kNoSocket;
};

// A TCP listener on 127.0.0.1; closed when it goes away.
class TcpListener {
 public:
  TcpListener() = default;
  TcpListener(TcpListener&& other) noexcept
      : fd_(std::exchange(other.fd_, kNoSocket)), port_(other.port_) {}
  TcpListener& operator=(TcpListener&& other) noexcept;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  ~TcpListener();

  // Port 0 lets the system choose.
  static Result<TcpListener> bind_loopback(uint16_t port = 0);

  uint16_t port() const { return port_; }
  // Waits for the next connection.
  Result<TcpStream> accept();

  // Makes `try_accept` return at once when nothing waits. Accepted streams still block.
  Status set_nonblocking();
  // The next waiting connection, or none when none waits.
  Result<std::optional<TcpStream>> try_accept();

 private:
  NativeSocket fd_ = kNoSocket;
  uint16_t port_ = 0;
};

}  // namespace tavren::platform
