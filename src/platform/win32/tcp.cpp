/*
 * Blocking TCP over the IPv4 loopback address, on Winsock. Streams and listeners each own one
 * socket and close it in their destructors, so an early return after construction releases it;
 * new_socket starts Winsock before it creates one. Connecting goes through non-blocking mode so
 * that it can be given a time limit, and accepted sockets may arrive in that mode, but a stream is
 * handed out blocking. Failures come back as values: an expired wait as TimedOut, others as the
 * Winsock error code.
 */
#include "platform/tcp.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/files.hpp"
#include "platform/win32/winsock.hpp"

namespace tavren::platform {
namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

Error socket_error() {
  return os_error(::WSAGetLastError());
}

Status set_timeout(NativeSocket socket, int option, std::chrono::milliseconds timeout) {
  // Winsock takes milliseconds; zero would mean none at all.
  const DWORD ms = static_cast<DWORD>(std::max<int64_t>(1, timeout.count()));
  if (::setsockopt(socket, SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), sizeof ms) !=
      0) {
    return socket_error();
  }
  return success();
}

Error timed_out(std::string_view what) {
  return Error::with(TimedOut{}, std::string(what) + " timed out");
}

Status set_blocking(NativeSocket socket, bool blocking) {
  u_long nonblocking = blocking ? 0 : 1;
  if (::ioctlsocket(socket, FIONBIO, &nonblocking) != 0) return socket_error();
  return success();
}

// Waits for a pending connect to settle. The poll only tells that the socket has something to
// report, so the outcome itself is read from SO_ERROR, where 0 means connected.
Status finish_connect(NativeSocket socket, std::chrono::milliseconds timeout) {
  WSAPOLLFD waiting{socket, POLLOUT, 0};
  const int ready = ::WSAPoll(&waiting, 1, static_cast<int>(timeout.count()));
  if (ready < 0) return socket_error();
  if (ready == 0) return timed_out("connecting");
  int code = 0;
  int length = sizeof code;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length) != 0) {
    return socket_error();
  }
  if (code != 0) return os_error(code);
  return success();
}

void close_socket(NativeSocket socket) {
  if (socket != kNoSocket) ::closesocket(socket);
}

Result<NativeSocket> new_socket() {
  TAVREN_RETURN_IF_ERROR(win32::start_winsock());
  // Not inherited by programs this one starts.
  const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return socket_error();
  return NativeSocket{socket};
}

}  // namespace

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  if (this != &other) {
    close_socket(fd_);
    // Leaves the source without a socket, so its destructor closes nothing and the handle keeps a
    // single owner.
    fd_ = std::exchange(other.fd_, kNoSocket);
  }
  return *this;
}

TcpStream::~TcpStream() {
  close_socket(fd_);
}

Result<TcpStream> TcpStream::connect_loopback(uint16_t port, std::chrono::milliseconds timeout) {
  TAVREN_ASSIGN_OR_RETURN(const NativeSocket socket, new_socket());
  // From here on the stream owns the socket, and each failing return below closes it.
  TcpStream stream(socket);
  // In non-blocking mode connect returns at once with WSAEWOULDBLOCK, which leaves the waiting,
  // and its limit, to finish_connect.
  TAVREN_RETURN_IF_ERROR(set_blocking(stream.fd_, false));
  const sockaddr_in address = loopback(port);
  if (::connect(stream.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return socket_error();
    TAVREN_RETURN_IF_ERROR(finish_connect(stream.fd_, timeout));
  }
  // Reads and writes count on a blocking socket: left non-blocking, they would fail with
  // WSAEWOULDBLOCK instead of waiting.
  TAVREN_RETURN_IF_ERROR(set_blocking(stream.fd_, true));
  return stream;
}

Status TcpStream::set_read_timeout(std::chrono::milliseconds timeout) {
  return set_timeout(fd_, SO_RCVTIMEO, timeout);
}

Status TcpStream::set_write_timeout(std::chrono::milliseconds timeout) {
  return set_timeout(fd_, SO_SNDTIMEO, timeout);
}

Status TcpStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // The length parameter is an int, so one call offers at most 1 GiB; a 3 GiB text takes at
    // least three rounds.
    const int chunk = static_cast<int>(std::min<size_t>(bytes.size(), 1u << 30));
    const int n = ::send(fd_, bytes.data(), chunk, 0);
    if (n == SOCKET_ERROR) {
      if (::WSAGetLastError() == WSAETIMEDOUT) return timed_out("writing");
      return socket_error();
    }
    // A send may take fewer bytes than offered; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return success();
}

Result<size_t> TcpStream::read_some(std::span<char> buffer) {
  const int chunk = static_cast<int>(std::min<size_t>(buffer.size(), 1u << 30));
  const int n = ::recv(fd_, buffer.data(), chunk, 0);
  // Zero is a success: the peer has closed its sending side, or the buffer was empty.
  if (n >= 0) return static_cast<size_t>(n);
  if (::WSAGetLastError() == WSAETIMEDOUT) return timed_out("reading");
  return socket_error();
}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    close_socket(fd_);
    fd_ = std::exchange(other.fd_, kNoSocket);
    port_ = other.port_;
  }
  return *this;
}

TcpListener::~TcpListener() {
  close_socket(fd_);
}

Result<TcpListener> TcpListener::bind_loopback(uint16_t port) {
  TcpListener listener;
  TAVREN_ASSIGN_OR_RETURN(listener.fd_, new_socket());
  // Without it another program could bind the same port over ours.
  BOOL exclusive = TRUE;
  if (::setsockopt(listener.fd_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&exclusive), sizeof exclusive) != 0) {
    return socket_error();
  }
  sockaddr_in address = loopback(port);
  if (::bind(listener.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return socket_error().context("binding 127.0.0.1");
  }
  if (::listen(listener.fd_, SOMAXCONN) != 0) return socket_error().context("listening");
  // Port 0 lets the system choose a free port, so the real one is read back from the bound socket,
  // in network byte order.
  int length = sizeof address;
  if (::getsockname(listener.fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return socket_error();
  }
  listener.port_ = ntohs(address.sin_port);
  return listener;
}

Result<TcpStream> TcpListener::accept() {
  for (;;) {
    const SOCKET socket = ::accept(fd_, nullptr, nullptr);
    if (socket != INVALID_SOCKET) {
      TcpStream stream(socket);
      // An accepted socket takes the listener's mode; the stream blocks whatever it is.
      TAVREN_RETURN_IF_ERROR(set_blocking(socket, true));
      return stream;
    }
    // The peer dropped its connection before it was accepted. The listener itself still works, so
    // the next one is tried.
    if (::WSAGetLastError() == WSAECONNRESET) continue;
    return socket_error();
  }
}

Status TcpListener::set_nonblocking() {
  return set_blocking(fd_, false);
}

Result<std::optional<TcpStream>> TcpListener::try_accept() {
  for (;;) {
    const SOCKET socket = ::accept(fd_, nullptr, nullptr);
    if (socket != INVALID_SOCKET) {
      TcpStream stream(socket);
      TAVREN_RETURN_IF_ERROR(set_blocking(socket, true));
      return std::optional<TcpStream>(std::move(stream));
    }
    const int code = ::WSAGetLastError();
    if (code == WSAECONNRESET) continue;
    // No connection is waiting, which is an empty result and not an error.
    if (code == WSAEWOULDBLOCK) return std::optional<TcpStream>();
    return os_error(code);
  }
}

}  // namespace tavren::platform
