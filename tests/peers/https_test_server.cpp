/*
 * Serves HTTPS on a free loopback port, answering with whatever the given handler writes. One
 * thread accepts sockets and gives them threads of their own, where GnuTLS does the handshake
 * through callbacks that block on the socket; requests are then read one after another and passed
 * to the handler with a stream to answer on. The threads share the stopping flag, the open
 * connections and the thread list, the last two guarded by the mutex. Shutdown depends on its
 * order: flag and socket shutdowns first, then the acceptor's end, then the connection threads'.
 */
#include "peers/https_test_server.hpp"

#include <gnutls/gnutls.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#if !defined(_WIN32)
#include <fcntl.h>
#endif

#include "platform/files.hpp"
#include "platform/text.hpp"

namespace tavren::testing {

// Without a '?' find gives npos and substr keeps the whole target; "/a?b=1" gives "/a".
std::string RecordedRequest::path() const {
  return target.substr(0, target.find('?'));
}

// A header sent with an empty value also gives an empty string; has_header tells that from an
// absent one.
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (platform::iequals_ascii(key, name)) return value;
  }
  return {};
}

bool RecordedRequest::has_header(std::string_view name) const {
  for (const auto& header : headers) {
    if (platform::iequals_ascii(header.first, name)) return true;
  }
  return false;
}

std::vector<std::string> RecordedRequest::header_names() const {
  std::vector<std::string> names;
  for (const auto& header : headers)
    names.push_back(header.first);
  return names;
}

namespace {

// A program the test starts (the launcher, a tool) must not inherit the server's sockets: a
// listener held open by a child accepts connections that nothing serves once the server has
// gone, so a client waits out its time-out where it should be refused. Windows children
// inherit only the handles they are given.
template <typename Socket>
void keep_from_children([[maybe_unused]] Socket& socket) {
#if !defined(_WIN32)
  ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
#endif
}

}  // namespace

// The listener is built on `io`, so `io` must be declared first and destroyed last. Nothing here
// runs the io_context, as the calls on its sockets all block.
struct HttpsTestServer::Network {
  asio::io_context io;
  asio::ip::tcp::acceptor listener{io};
};

struct HttpsTestServer::Connection {
  explicit Connection(asio::ip::tcp::socket accepted) : socket(std::move(accepted)) {}
  asio::ip::tcp::socket socket;
};

// The handle stays null until the server's constructor allocates it. As a member already built by
// then, this also frees it when that constructor throws.
struct HttpsTestServer::Credentials {
  gnutls_certificate_credentials_t handle = nullptr;
  ~Credentials() {
    if (handle) gnutls_certificate_free_credentials(handle);
  }
};

namespace {

using asio::ip::tcp;

// GnuTLS reads and writes through the socket's blocking calls; a failure is an error to it.
ssize_t push_to_socket(gnutls_transport_ptr_t socket, const void* data, std::size_t size) {
  asio::error_code error;
  // write_some may take fewer bytes than offered; GnuTLS learns the count and offers the rest
  // again.
  const std::size_t sent =
      static_cast<tcp::socket*>(socket)->write_some(asio::buffer(data, size), error);
  if (error) return -1;
  return static_cast<ssize_t>(sent);
}

ssize_t pull_from_socket(gnutls_transport_ptr_t socket, void* data, std::size_t size) {
  asio::error_code error;
  const std::size_t got =
      static_cast<tcp::socket*>(socket)->read_some(asio::buffer(data, size), error);
  // Zero is how a pull function reports the end of the stream; as -1 it would look like a broken
  // transport.
  if (error == asio::error::eof) return 0;
  if (error) return -1;
  return static_cast<ssize_t>(got);
}

// GnuTLS waits for data through this, for `ms` milliseconds or for ever; without it, it would
// take the socket for a descriptor of its own.
int wait_for_socket(gnutls_transport_ptr_t socket, unsigned int ms) {
  asio::error_code error;
  // A negative time-out makes the poll wait without limit.
  const int timeout = ms == GNUTLS_INDEFINITE_TIMEOUT ? -1 : static_cast<int>(ms);
  const int ready = asio::detail::socket_ops::poll_read(
      static_cast<tcp::socket*>(socket)->native_handle(), 0, timeout, error);
  // Positive when there is something to read, 0 when the time ran out first, -1 on an error.
  return error ? -1 : ready;
}

// The calls block, so a failure is never one to try again.
int socket_failure(gnutls_transport_ptr_t) {
  return ECONNRESET;
}

// Loads the PEM files through the platform's reader, which takes any path on both systems.
bool load_key_pair(gnutls_certificate_credentials_t credentials,
                   const std::filesystem::path& certificate, const std::filesystem::path& key) {
  auto certificate_pem = platform::read_file(certificate);
  auto key_pem = platform::read_file(key);
  if (!certificate_pem.ok() || !key_pem.ok()) return false;
  // The datums only point into the two strings, which therefore have to live until the call below
  // returns.
  const gnutls_datum_t certificate_data{
      reinterpret_cast<unsigned char*>(certificate_pem.value().data()),
      static_cast<unsigned>(certificate_pem.value().size())};
  const gnutls_datum_t key_data{reinterpret_cast<unsigned char*>(key_pem.value().data()),
                                static_cast<unsigned>(key_pem.value().size())};
  return gnutls_certificate_set_x509_key_mem(credentials, &certificate_data, &key_data,
                                             GNUTLS_X509_FMT_PEM) >= 0;
}

struct SessionDeleter {
  void operator()(gnutls_session_t session) const { gnutls_deinit(session); }
};
using SessionHandle = std::unique_ptr<std::remove_pointer_t<gnutls_session_t>, SessionDeleter>;

// Reads one request: the head up to its blank line, then a body of Content-Length bytes.
class RequestReader {
 public:
  explicit RequestReader(gnutls_session_t session) : session_(session) {}

  // Gives nullopt when the client ends the stream or the head cannot be parsed; serve() then ends
  // the connection. Bytes that arrived beyond this request stay in buffer_ and begin the next one.
  std::optional<RecordedRequest> next() {
    std::size_t head_end;
    while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    RecordedRequest request;
    if (!parse_head(std::string_view(buffer_).substr(0, head_end), request)) return std::nullopt;
    // The head was parsed through a view into buffer_, so it may go only now; the request holds
    // copies. For "GET / HTTP/1.1", "Host: a" and the blank line, head_end is 23 and 27 bytes go,
    // the four of the separator included.
    buffer_.erase(0, head_end + 4);
    const std::string length_text = request.header("Content-Length");
    // Without a Content-Length the body is taken as empty, and whatever follows the head counts as
    // the next request.
    const std::size_t length = length_text.empty() ? 0 : std::stoul(length_text);
    while (buffer_.size() < length) {
      if (!fill()) return std::nullopt;
    }
    request.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return request;
  }

 private:
  // Adds at most one chunk of decrypted bytes to buffer_. The two codes retried only ask for the
  // call to be repeated; zero is the client's orderly close and the other negative codes are
  // failures, and both end the reading.
  bool fill() {
    char chunk[16384];
    ssize_t got;
    do {
      got = gnutls_record_recv(session_, chunk, sizeof chunk);
    } while (got == GNUTLS_E_AGAIN || got == GNUTLS_E_INTERRUPTED);
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  static bool parse_head(std::string_view head, RecordedRequest& request) {
    std::size_t line_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, line_end);
    const std::size_t first_space = request_line.find(' ');
    // With no first space, npos + 1 wraps to 0 and this search finds nothing either; the check
    // below then refuses the line.
    const std::size_t second_space = request_line.find(' ', first_space + 1);
    if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
      return false;
    }
    request.method = std::string(request_line.substr(0, first_space));
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 6 - 3 - 1 = 2
    // characters from 4 on: "/a".
    request.target =
        std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    while (line_end != std::string_view::npos) {
      const std::size_t start = line_end + 2;
      // The head comes without its final line break, so for the last header this is npos; substr
      // then clips the huge length to the end of the head, and the loop stops after this line.
      line_end = head.find("\r\n", start);
      const std::string_view line = head.substr(start, line_end - start);
      const std::size_t colon = line.find(':');
      // One line without a colon refuses the whole request.
      if (colon == std::string_view::npos) return false;
      // Blanks before the value are dropped, those after it are kept.
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return true;
  }

  // Borrowed: serve() owns the session and keeps it longer than this reader.
  gnutls_session_t session_;
  std::string buffer_;
};

}  // namespace

// Lives on serve()'s stack for one connection and serves all its requests, so a handler must not
// keep a reference to it after returning. As a friend of the server it can wait on the server's
// mutex and condition.
class ConnectionStream final : public ResponseStream {
 public:
  ConnectionStream(HttpsTestServer& server, gnutls_session_t session)
      : server_(server), session_(session) {}

  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      // Asked before each piece, so a long answer ends soon after the server begins to stop.
      if (server_.stopping()) return false;
      // One call may take only part of the bytes: if 16384 of 20000 go out, the next round offers
      // the other 3616. After a retry code the same bytes are offered again, as GnuTLS requires.
      const ssize_t sent = gnutls_record_send(session_, bytes.data(), bytes.size());
      if (sent == GNUTLS_E_AGAIN || sent == GNUTLS_E_INTERRUPTED) continue;
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  bool pause(std::chrono::milliseconds duration) override {
    std::unique_lock lock(server_.mutex_);
    // The condition is checked before the first wait, so a pause begun after the stop returns true
    // at once. The destructor sets the flag under this same mutex, so its notification cannot fall
    // between the check and the wait.
    return server_.stopped_.wait_for(lock, duration, [&] { return server_.stopping(); });
  }

 private:
  HttpsTestServer& server_;
  gnutls_session_t session_;
};

// The accept thread starts last, when the port and all it uses are set. A throw before that leaves
// no running thread behind, which matters because the destructor does not run for an object whose
// constructor threw.
HttpsTestServer::HttpsTestServer(const std::filesystem::path& certificate,
                                 const std::filesystem::path& key, RequestHandler handler)
    : handler_(std::move(handler)),
      credentials_(std::make_unique<Credentials>()),
      network_(std::make_unique<Network>()) {
  if (gnutls_certificate_allocate_credentials(&credentials_->handle) < 0 ||
      !load_key_pair(credentials_->handle, certificate, key)) {
    throw std::runtime_error("the test server's certificate could not be loaded");
  }
  asio::error_code error;
  // Port 0 lets the system choose a free port, so several servers can run side by side; the choice
  // is read back once the listener is bound.
  const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  tcp::acceptor& listener = network_->listener;
  listener.open(loopback.protocol(), error);
  if (!error) keep_from_children(listener);
  // Each step runs only if those before it succeeded, so `error` keeps the first failure.
  if (!error) listener.bind(loopback, error);
  if (!error) listener.listen(16, error);
  if (error) throw std::runtime_error("the test server could not listen on 127.0.0.1");
  port_ = listener.local_endpoint().port();
  acceptor_ = std::thread([this] { accept_loop(); });
}

// Must not run on one of the server's own threads, since it joins them. It returns only when each
// handler call in progress has returned.
HttpsTestServer::~HttpsTestServer() {
  {
    // Flag and shutdowns share one locked section, so a connection is either in the set and shut
    // down here, or finds the server stopping when it tries to register. The shutdown wakes a
    // thread blocked on its socket, while closing stays with that thread, which owns it.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    asio::error_code ignored;
    for (Connection* connection : open_connections_)
      connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
  }
  stopped_.notify_all();
  // A connection of its own wakes the acceptor, which then sees the server stopping: closing
  // the listener under it would not wake it on every system.
  {
    asio::error_code ignored;
    tcp::socket waker(network_->io);
    waker.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_), ignored);
    acceptor_.join();
  }
  // With the acceptor joined, no thread can be added any more. The list is moved out and joined
  // without the mutex because serve() takes that mutex on its way out; holding it here would
  // deadlock.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(connection_threads_);
  }
  for (auto& thread : threads)
    thread.join();
}

void HttpsTestServer::accept_loop() {
  while (!stopping()) {
    asio::error_code error;
    tcp::socket socket(network_->io);
    network_->listener.accept(socket, error);
    if (error) {
      // These two concern a single call or a client that left early; any other error ends the
      // accepting for good.
      if (error == asio::error::interrupted || error == asio::error::connection_aborted) continue;
      return;
    }
    keep_from_children(socket);
    std::lock_guard lock(mutex_);
    // Checked again under the lock: the destructor's own waking connection, or a client arriving
    // with it, must not get a thread.
    if (stopping()) return;
    // The Connection is on the heap so that its address stays the same for the set and for GnuTLS.
    // The lambda is mutable to be able to move it into serve(). Finished threads stay in the list
    // until the destructor joins them.
    connection_threads_.emplace_back(
        [this, connection = std::make_unique<Connection>(std::move(socket))]() mutable {
          serve(std::move(connection));
        });
  }
}

// Runs on the connection's own thread and owns the connection until it returns.
void HttpsTestServer::serve(std::unique_ptr<Connection> connection) {
  {
    std::lock_guard lock(mutex_);
    if (stopping()) return;
    open_connections_.insert(connection.get());
  }
  gnutls_session_t raw = nullptr;
  if (gnutls_init(&raw, GNUTLS_SERVER) == GNUTLS_E_SUCCESS) {
    SessionHandle session(raw);
    gnutls_set_default_priority(raw);
    gnutls_credentials_set(raw, GNUTLS_CRD_CERTIFICATE, credentials_->handle);
    gnutls_certificate_server_set_request(raw, GNUTLS_CERT_IGNORE);
    // The callbacks get this socket back as their first argument. The session ends with the block
    // below, before the connection does, so the pointer stays valid.
    gnutls_transport_set_ptr(raw, &connection->socket);
    gnutls_transport_set_push_function(raw, push_to_socket);
    gnutls_transport_set_pull_function(raw, pull_from_socket);
    gnutls_transport_set_pull_timeout_function(raw, wait_for_socket);
    gnutls_transport_set_errno_function(raw, socket_failure);
    int handshake;
    // Codes that are not fatal, such as a warning alert, only ask for another call.
    do {
      handshake = gnutls_handshake(raw);
    } while (handshake < 0 && gnutls_error_is_fatal(handshake) == 0);
    if (handshake < 0) {
      ++failed_handshakes_;
    } else {
      RequestReader reader(raw);
      ConnectionStream stream(*this, raw);
      // The connection stays open between requests; the loop ends when no further request can be
      // read or the server stops.
      while (auto request = reader.next()) {
        handler_(*request, stream);
        if (stopping()) break;
      }
      // Tells the client that no more data follows, without waiting for its own close message.
      gnutls_bye(raw, GNUTLS_SHUT_WR);
    }
  }
  // The pointer has to leave the set before the connection is destroyed at the return; otherwise
  // the destructor could shut down a socket that no longer exists.
  std::lock_guard lock(mutex_);
  open_connections_.erase(connection.get());
}

}  // namespace tavren::testing
