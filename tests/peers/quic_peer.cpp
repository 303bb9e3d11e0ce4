/*
 * Runs a QUIC server on a private io_context and thread, so that blocking test code can drive it
 * from outside. The constructor loads the certificate, opens the socket, installs the diverter and
 * acceptor, and starts the thread last. An arriving datagram meets the diverter first; a new
 * connection goes through the acceptor, which starts serve, and serve starts one coroutine per
 * stream. Public calls that act on connections or the socket go through run_on_peer, which posts
 * to the strand and waits, while results are read back under the mutex.
 */
#include "peers/quic_peer.hpp"

#include <condition_variable>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "protocol/frame.hpp"
#include "quic/endpoint.hpp"
#include "quic/native/initial_packet.hpp"
#include "quic/native/tls_session.hpp"

namespace tavren::testing {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Only points into `text`, which must outlive the datum. The const_cast is there because GnuTLS
// declares the pointer non-const.
gnutls_datum_t datum(const std::string& text) {
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
          static_cast<unsigned>(text.size())};
}

// GnuTLS reports errors as negative codes, so zero and positive results pass.
void check(int rc, const char* what) {
  if (rc < 0) throw std::runtime_error(fmt::format("{}: {}", what, gnutls_strerror(rc)));
}

// Keeps the handler alive for as long as its coroutine runs.
asio::awaitable<void> run_handler(std::function<asio::awaitable<void>(quic::Stream)> handler,
                                  quic::Stream stream) {
  // The handler is a by-value parameter and so lives in this coroutine's frame; a coroutine lambda
  // reads its captures from the closure object, which would otherwise be gone after the first
  // suspension.
  co_await handler(std::move(stream));
}

// Holds the handler in its own frame for the same reason as run_handler, and passes the connection
// along with the stream.
asio::awaitable<void> run_connection_stream(
    std::function<asio::awaitable<void>(std::shared_ptr<quic::Connection>, quic::Stream)> handler,
    std::shared_ptr<quic::Connection> connection, quic::Stream stream) {
  auto handling = handler(std::move(connection), std::move(stream));
  co_await std::move(handling);
}

asio::awaitable<void> run_connected(
    std::function<asio::awaitable<void>(std::shared_ptr<quic::Connection>)> handler,
    std::shared_ptr<quic::Connection> connection) {
  co_await handler(std::move(connection));
}

}  // namespace

// Shared with the thread, which keeps the io_context alive while it runs. `io` comes first so that
// it is destroyed last, after the objects bound to it. The mutex covers last_server_name,
// datagrams and the handshake count's wake-up, but not `connections`, which outside calls reach
// through run_on_peer.
struct QuicPeer::State {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  quic::TlsCredentials credentials;
  std::shared_ptr<const quic::TransportSettings> transport;
  quic::SharedEndpoint endpoint;
  quic::Endpoint::Strand strand{asio::make_strand(io.get_executor())};
  std::condition_variable changed;
  std::vector<std::shared_ptr<quic::Connection>> connections;
  mutable std::mutex mutex;
  std::string last_server_name;
  std::vector<std::vector<uint8_t>> datagrams;
};

asio::awaitable<void> QuicPeer::echo_frames(quic::Stream stream) {
  for (;;) {
    auto header = co_await stream.read_exact(protocol::kFrameHeaderSize);
    if (!header) break;
    protocol::FrameHeader bytes;
    std::copy(header->begin(), header->end(), bytes.begin());
    // The length comes from the header just read, so the payload read takes exactly one message. A
    // stream that ends inside a message gets no echo of that part; the loop stops and finishes the
    // sending side.
    auto payload = co_await stream.read_exact(protocol::frame_length(bytes));
    if (!payload) break;
    if (!co_await stream.write_all(*header)) break;
    if (!co_await stream.write_all(*payload)) break;
  }
  (void)stream.finish();
}

QuicPeer::QuicPeer(QuicPeerOptions options)
    : options_(std::move(options)), state_(std::make_shared<State>()) {
  auto credentials = quic::make_credentials();
  if (!credentials.ok()) throw std::runtime_error(credentials.error().full());
  state_->credentials = std::move(*credentials);
  const std::string cert = options_.certificate_pem;
  const std::string key = read_file(options_.key_path);
  const gnutls_datum_t cert_datum = datum(cert);
  const gnutls_datum_t key_datum = datum(key);
  check(gnutls_certificate_set_x509_key_mem(state_->credentials.get(), &cert_datum, &key_datum,
                                            GNUTLS_X509_FMT_PEM),
        "loading the peer's certificate");

  quic::TransportSettings transport;
  transport.idle_timeout = std::chrono::milliseconds(10'000);
  // 1 << 20 is 1,048,576 bytes; without the option the transport's default stays.
  if (options_.datagrams) transport.datagram_receive_buffer = 1 << 20;
  state_->transport = std::make_shared<const quic::TransportSettings>(transport);

  auto socket = quic::create_udp_socket(
      options_.bind,
      quic::UdpSocketEnvironment{.lookup = quic::default_lookup(), .link_report = [] {}});
  if (!socket) throw std::runtime_error(socket.error().full());
  state_->endpoint = quic::Endpoint::open(state_->io.get_executor(), std::move(*socket), nullptr);
  // With port 0 in options_.bind the system picks the port, so the real address is read back from
  // the socket.
  address_ = *state_->endpoint->local_address();
  state_->strand = state_->endpoint->strand();

  // The endpoint keeps these callbacks and State owns the endpoint, so a strong pointer in them
  // would form a cycle and State would never be freed.
  std::weak_ptr<State> weak = state_;
  state_->endpoint->set_diverter(
      [this, weak](std::span<const uint8_t> datagram, const protocol::SocketAddress& from) {
        // `silent` wins over `divert`: the hook does not even see the datagram. Without a hook,
        // false leaves everything to QUIC.
        if (options_.silent) return true;
        if (!options_.divert) return false;
        const QuicPeerOptions::RawSend send = [weak](const protocol::SocketAddress& to,
                                                     std::span<const uint8_t> bytes) {
          if (auto state = weak.lock()) (void)state->endpoint->send_datagram(to, bytes);
        };
        return options_.divert(datagram, from, send);
      });
  state_->endpoint->set_acceptor([this, weak](const quic::InitialPacket& first,
                                              quic::Connection::Options connection_options)
                                     -> Result<std::shared_ptr<quic::Connection>> {
    auto state = weak.lock();
    gnutls_session_t raw = nullptr;
    // QUIC has no EndOfEarlyData message in its TLS handshake, hence the last flag beside early
    // data.
    if (gnutls_init(&raw, GNUTLS_SERVER | GNUTLS_ENABLE_EARLY_DATA | GNUTLS_NO_END_OF_EARLY_DATA) !=
        0) {
      return Error("peer: gnutls_init");
    }
    quic::TlsSession session(raw);
    if (ngtcp2_crypto_gnutls_configure_server_session(raw) != 0 ||
        gnutls_priority_set_direct(raw, quic::kTlsPriority, nullptr) != 0 ||
        gnutls_credentials_set(raw, GNUTLS_CRD_CERTIFICATE, state->credentials.get()) != 0) {
      return Error("peer: TLS set-up");
    }
    gnutls_datum_t alpn = datum(options_.alpn);
    // Mandatory: a client offering only other protocols fails the handshake instead of going on
    // without one.
    gnutls_alpn_set_protocols(raw, &alpn, 1, GNUTLS_ALPN_MANDATORY);
    connection_options.transport = state->transport;
    auto made = quic::Connection::server(std::move(connection_options), std::move(session), first);
    if (!made.ok()) return made;
    // Listed before the handshake is done, so that closing or abandoning also reaches connections
    // still in progress.
    state->connections.push_back(*made);
    asio::co_spawn(state->strand, serve(*made), asio::detached);
    return made;
  });
  // Started last, so that no callback runs before the setup above is complete.
  thread_ = std::thread([state = state_] { state->io.run(); });
}

asio::awaitable<void> QuicPeer::serve(std::shared_ptr<quic::Connection> connection) {
  if (!co_await connection->handshake()) co_return;
  {
    // The count changes under the mutex although it is atomic: otherwise it could rise between a
    // waiter's test and its sleep, and the notification would be missed.
    std::lock_guard lock(state_->mutex);
    state_->last_server_name = connection->server_name();
    ++handshakes_;
  }
  state_->changed.notify_all();
  if (options_.datagrams) {
    asio::co_spawn(state_->strand, echo_datagrams(connection), asio::detached);
  }
  if (options_.on_connected) {
    asio::co_spawn(state_->strand, run_connected(options_.on_connected, connection),
                   asio::detached);
  }
  // Each stream gets its own coroutine, so a slow handler does not hold up the next accept. The
  // loop ends when accepting yields no stream.
  for (;;) {
    auto stream = co_await connection->accept_bidi_stream();
    if (!stream) co_return;
    if (options_.on_connection_stream) {
      asio::co_spawn(
          state_->strand,
          run_connection_stream(options_.on_connection_stream, connection, std::move(*stream)),
          asio::detached);
      continue;
    }
    std::function<asio::awaitable<void>(quic::Stream)> handler = &QuicPeer::echo_frames;
    if (options_.on_stream) handler = options_.on_stream;
    asio::co_spawn(state_->strand, run_handler(std::move(handler), std::move(*stream)),
                   asio::detached);
  }
}

asio::awaitable<void> QuicPeer::echo_datagrams(std::shared_ptr<quic::Connection> connection) {
  for (;;) {
    auto datagram = co_await connection->read_datagram();
    if (!datagram) co_return;
    {
      // Stored before the echo, so a client that has its echo back can count on finding the
      // datagram in received_datagrams.
      std::lock_guard lock(state_->mutex);
      state_->datagrams.push_back(*datagram);
    }
    if (options_.echo_datagrams) (void)connection->send_datagram(*datagram);
  }
}

// The order matters: connections and endpoint are taken down on the strand while the loop still
// runs, since run_on_peer would wait forever once it had stopped. Only then is the loop stopped
// and the thread joined.
QuicPeer::~QuicPeer() {
  run_on_peer([this] {
    for (auto& connection : state_->connections)
      connection->close(0, "");
    state_->connections.clear();
    state_->endpoint->stop();
    state_->endpoint.reset();
  });
  state_->work.reset();
  state_->io.stop();
  thread_.join();
}

// The reference captures hold because the caller blocks until the job is done. Must not be called
// from the peer's own thread, which would then wait for itself.
void QuicPeer::run_on_peer(std::function<void()> job) {
  std::promise<void> done;
  asio::post(state_->strand, [&] {
    job();
    done.set_value();
  });
  done.get_future().wait();
}

// Returns false when the limit passes first. The count covers the peer's whole life, so a second
// connection is awaited with 2, not 1.
bool QuicPeer::wait_for_handshakes(unsigned count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return handshakes_ >= count; });
}

std::string QuicPeer::last_server_name() const {
  std::lock_guard lock(state_->mutex);
  return state_->last_server_name;
}

std::vector<std::vector<uint8_t>> QuicPeer::received_datagrams() const {
  std::lock_guard lock(state_->mutex);
  return state_->datagrams;
}

void QuicPeer::send_datagram(std::vector<uint8_t> bytes) {
  run_on_peer([&] {
    for (auto& connection : state_->connections)
      (void)connection->send_datagram(bytes);
  });
}

void QuicPeer::close_all(uint64_t code, std::string reason) {
  run_on_peer([&] {
    for (auto& connection : state_->connections)
      connection->close(code, reason);
    // Forgotten once closed, so later sends go only to connections accepted afterwards.
    state_->connections.clear();
  });
}

void QuicPeer::abandon_all() {
  run_on_peer([&] {
    for (auto& connection : state_->connections)
      connection->abandon();
    state_->connections.clear();
  });
}

void QuicPeer::send_raw(const protocol::SocketAddress& to, std::vector<uint8_t> bytes) {
  run_on_peer([&] { (void)state_->endpoint->send_datagram(to, bytes); });
}

}  // namespace tavren::testing
