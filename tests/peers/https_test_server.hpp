#pragma once

// An HTTPS/1.1 server on 127.0.0.1 for tests, over GnuTLS on Asio's blocking TCP sockets (so
// that it runs on both systems): one thread accepts, one serves each connection. What to
// answer is the handler's business.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tavren::testing {

// One request as it arrived.
struct RecordedRequest {
  std::string method;
  std::string target;                                        // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent, in order
  std::string body;

  // The path without the query.
  std::string path() const;
  // The first value of the header, names compared without case; empty when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  // The header names in the order they came.
  std::vector<std::string> header_names() const;
};

// The connection a handler answers on.
class ResponseStream {
 public:
  virtual ~ResponseStream() = default;
  // False once the client has gone or the server stops.
  virtual bool write(std::string_view bytes) = 0;
  // Waits for `duration`, or less when the server stops; true when it stopped.
  virtual bool pause(std::chrono::milliseconds duration) = 0;
};

using RequestHandler = std::function<void(const RecordedRequest&, ResponseStream&)>;

class HttpsTestServer {
 public:
  // Serves with the certificate (PEM, end entity first) and its key; throws
  // std::runtime_error when it cannot.
  HttpsTestServer(const std::filesystem::path& certificate, const std::filesystem::path& key,
                  RequestHandler handler);
  // Ends every pause, closes every connection and joins the threads.
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Connections whose TLS handshake failed (a client that refused the certificate).
  unsigned failed_handshakes() const { return failed_handshakes_.load(); }

  struct Credentials;
  // The listener and each connection's socket; the system's headers stay out of this one.
  struct Network;
  struct Connection;

 private:
  void accept_loop();
  void serve(std::unique_ptr<Connection> connection);
  bool stopping() const { return stopping_.load(); }

  friend class ConnectionStream;

  RequestHandler handler_;
  std::unique_ptr<Credentials> credentials_;
  std::unique_ptr<Network> network_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<unsigned> failed_handshakes_{0};
  std::mutex mutex_;
  std::condition_variable stopped_;
  std::set<Connection*> open_connections_;
  std::vector<std::thread> connection_threads_;
  std::thread acceptor_;
};

}  // namespace tavren::testing
