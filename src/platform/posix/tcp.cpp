/*
 * Provides TCP streams and listeners on the IPv4 loopback address. A stream comes from
 * connect_loopback or from a listener's accept calls, and owns its descriptor until it is moved
 * from or destroyed. Time-outs are set on the socket itself, and a read or write that runs into
 * one returns TimedOut, apart from other system errors. A listener meant for polling with
 * try_accept has to be made non-blocking first.
 */
#include "platform/tcp.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.hpp"

namespace tavren::platform {
namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port and address go into the structure in network byte order.
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

timeval to_timeval(std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  // 1500 ms becomes 1 s and 500000 microseconds.
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  // A zero time-out would mean none at all.
  if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
  return tv;
}

// The option is SO_RCVTIMEO or SO_SNDTIMEO; the limit holds for each system call, not for a whole
// transfer.
Status set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
  const timeval tv = to_timeval(timeout);
  if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return os_error(errno);
  return success();
}

Error timed_out(std::string_view what) {
  return Error::with(TimedOut{}, std::string(what) + " timed out");
}

Status set_blocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return os_error(errno);
  // Changes this one flag and keeps the others as they were.
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (::fcntl(fd, F_SETFL, wanted) != 0) return os_error(errno);
  return success();
}

// Waits for a non-blocking connect to finish.
Status finish_connect(int fd, std::chrono::milliseconds timeout) {
  pollfd waiting{fd, POLLOUT, 0};
  int ready = 0;
  do {
    ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return os_error(errno);
  if (ready == 0) return timed_out("connecting");
  int code = 0;
  socklen_t length = sizeof code;
  // Writable means that the attempt is over, not that it worked; SO_ERROR holds the outcome, such
  // as ECONNREFUSED.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &length) != 0) return os_error(errno);
  if (code != 0) return os_error(code);
  return success();
}

}  // namespace

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  // Without this check, a self-assignment would close the descriptor it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // The source gets -1, so its destructor does not close the descriptor now owned here.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TcpStream::~TcpStream() {
  if (fd_ >= 0) ::close(fd_);
}

Result<TcpStream> TcpStream::connect_loopback(uint16_t port, std::chrono::milliseconds timeout) {
  TcpStream stream(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (stream.fd_ < 0) return os_error(errno);
  // A blocking connect could not be held to the timeout, so the socket is non-blocking until the
  // connection stands. An early return closes it through the stream's destructor.
  TAVREN_RETURN_IF_ERROR(set_blocking(stream.fd_, false));
  const sockaddr_in address = loopback(port);
  if (::connect(stream.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return os_error(errno);
    TAVREN_RETURN_IF_ERROR(finish_connect(stream.fd_, timeout));
  }
  // Back to blocking, which the read and write time-outs rely on.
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
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default; now it is an EPIPE error.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // On a blocking socket this means that the send time-out ran out. Some bytes may have gone
      // out already, and their number is not reported.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return timed_out("writing");
      return os_error(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return success();
}

// Returns what one recv delivers, which may be less than the buffer holds. For a buffer that is
// not empty, 0 means that the peer has finished sending.
Result<size_t> TcpStream::read_some(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return timed_out("reading");
    return os_error(errno);
  }
}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

TcpListener::~TcpListener() {
  if (fd_ >= 0) ::close(fd_);
}

Result<TcpListener> TcpListener::bind_loopback(uint16_t port) {
  TcpListener listener;
  listener.fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener.fd_ < 0) return os_error(errno);
  sockaddr_in address = loopback(port);
  if (::bind(listener.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return os_error(errno).context("binding 127.0.0.1");
  }
  if (::listen(listener.fd_, SOMAXCONN) != 0) return os_error(errno).context("listening");
  // Port 0 lets the system choose a free port, so the real number is read back from the socket.
  socklen_t length = sizeof address;
  if (::getsockname(listener.fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return os_error(errno);
  }
  listener.port_ = ntohs(address.sin_port);
  return listener;
}

Result<TcpStream> TcpListener::accept() {
  for (;;) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return TcpStream(fd);
    // ECONNABORTED means that a client gave up before it was accepted; the listener itself is fine
    // and takes the next one.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return os_error(errno);
  }
}

Status TcpListener::set_nonblocking() {
  return set_blocking(fd_, false);
}

// Returns an empty optional when no connection is waiting. On a listener still in blocking mode it
// would wait like accept.
Result<std::optional<TcpStream>> TcpListener::try_accept() {
  for (;;) {
    // Without SOCK_NONBLOCK the accepted stream blocks, whatever the listener does.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return std::optional<TcpStream>(TcpStream(fd));
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<TcpStream>();
    return os_error(errno);
  }
}

}  // namespace tavren::platform
