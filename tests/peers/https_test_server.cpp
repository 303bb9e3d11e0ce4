#include "peers/https_test_server.hpp"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/text.hpp"

namespace tavren::testing {

std::string RecordedRequest::path() const {
  return target.substr(0, target.find('?'));
}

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

struct HttpsTestServer::Credentials {
  gnutls_certificate_credentials_t handle = nullptr;
  ~Credentials() {
    if (handle) gnutls_certificate_free_credentials(handle);
  }
};

namespace {

// A client that went away must not kill the test with SIGPIPE.
ssize_t send_without_signal(gnutls_transport_ptr_t fd, const void* data, std::size_t size) {
  return ::send(static_cast<int>(reinterpret_cast<std::intptr_t>(fd)), data, size, MSG_NOSIGNAL);
}

struct SessionDeleter {
  void operator()(gnutls_session_t session) const { gnutls_deinit(session); }
};
using SessionHandle = std::unique_ptr<std::remove_pointer_t<gnutls_session_t>, SessionDeleter>;

// Reads one request: the head up to its blank line, then a body of Content-Length bytes.
class RequestReader {
 public:
  explicit RequestReader(gnutls_session_t session) : session_(session) {}

  std::optional<RecordedRequest> next() {
    std::size_t head_end;
    while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    RecordedRequest request;
    if (!parse_head(std::string_view(buffer_).substr(0, head_end), request)) return std::nullopt;
    buffer_.erase(0, head_end + 4);
    const std::string length_text = request.header("Content-Length");
    const std::size_t length = length_text.empty() ? 0 : std::stoul(length_text);
    while (buffer_.size() < length) {
      if (!fill()) return std::nullopt;
    }
    request.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return request;
  }

 private:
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
    const std::size_t second_space = request_line.find(' ', first_space + 1);
    if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
      return false;
    }
    request.method = std::string(request_line.substr(0, first_space));
    request.target =
        std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    while (line_end != std::string_view::npos) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string_view line = head.substr(start, line_end - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) return false;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return true;
  }

  gnutls_session_t session_;
  std::string buffer_;
};

}  // namespace

class ConnectionStream final : public ResponseStream {
 public:
  ConnectionStream(HttpsTestServer& server, gnutls_session_t session)
      : server_(server), session_(session) {}

  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (server_.stopping()) return false;
      const ssize_t sent = gnutls_record_send(session_, bytes.data(), bytes.size());
      if (sent == GNUTLS_E_AGAIN || sent == GNUTLS_E_INTERRUPTED) continue;
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  bool pause(std::chrono::milliseconds duration) override {
    std::unique_lock lock(server_.mutex_);
    return server_.stopped_.wait_for(lock, duration, [&] { return server_.stopping(); });
  }

 private:
  HttpsTestServer& server_;
  gnutls_session_t session_;
};

HttpsTestServer::HttpsTestServer(const std::filesystem::path& certificate,
                                 const std::filesystem::path& key, RequestHandler handler)
    : handler_(std::move(handler)), credentials_(std::make_unique<Credentials>()) {
  if (gnutls_certificate_allocate_credentials(&credentials_->handle) < 0 ||
      gnutls_certificate_set_x509_key_file(credentials_->handle, certificate.c_str(), key.c_str(),
                                           GNUTLS_X509_FMT_PEM) < 0) {
    throw std::runtime_error("the test server's certificate could not be loaded");
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("the test server could not listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpsTestServer::~HttpsTestServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : open_connections_)
      ::shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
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
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard lock(mutex_);
    if (stopping()) {
      ::close(fd);
      return;
    }
    open_connections_.insert(fd);
    connection_threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpsTestServer::serve(int fd) {
  gnutls_session_t raw = nullptr;
  if (gnutls_init(&raw, GNUTLS_SERVER) == GNUTLS_E_SUCCESS) {
    SessionHandle session(raw);
    gnutls_set_default_priority(raw);
    gnutls_credentials_set(raw, GNUTLS_CRD_CERTIFICATE, credentials_->handle);
    gnutls_certificate_server_set_request(raw, GNUTLS_CERT_IGNORE);
    gnutls_transport_set_int(raw, fd);
    gnutls_transport_set_push_function(raw, send_without_signal);
    int handshake;
    do {
      handshake = gnutls_handshake(raw);
    } while (handshake < 0 && gnutls_error_is_fatal(handshake) == 0);
    if (handshake < 0) {
      ++failed_handshakes_;
    } else {
      RequestReader reader(raw);
      ConnectionStream stream(*this, raw);
      while (auto request = reader.next()) {
        handler_(*request, stream);
        if (stopping()) break;
      }
      gnutls_bye(raw, GNUTLS_SHUT_WR);
    }
  }
  std::lock_guard lock(mutex_);
  open_connections_.erase(fd);
  ::close(fd);
}

}  // namespace tavren::testing
