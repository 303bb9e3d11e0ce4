#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "platform/executor_signal.hpp"
#include "protocol/net_address.hpp"
#include "quic/client_config.hpp"
#include "quic/datagram_queue.hpp"
#include "quic/random_source.hpp"
#include "quic/send_batcher.hpp"
#include "quic/socket_address.hpp"
#include "quic/stream.hpp"
#include "quic/transport_settings.hpp"
#include "quic/udp_io.hpp"

namespace tavren::quic {

class TlsSession;      // quic/native/tls_session.hpp
struct InitialPacket;  // quic/native/initial_packet.hpp

// Counters of one connection, for logs and link reports.
struct ConnectionStats {
  std::chrono::nanoseconds rtt{0};  // smoothed
  uint64_t packets_sent = 0;
  // Packets with stream data or datagrams that were declared lost; ngtcp2 counts no
  // others (spurious losses included).
  uint64_t packets_lost = 0;
  uint64_t udp_tx_datagrams = 0;
  uint64_t udp_tx_sends = 0;
  uint64_t udp_rx_datagrams = 0;
  uint64_t udp_rx_ios = 0;
  uint64_t datagram_frames_rx = 0;
  uint64_t datagram_frames_tx = 0;
  // ngtcp2 does not report acknowledgement frames; this stays 0.
  uint64_t ack_frames_rx = 0;
};

// The error of a handshake that the peer's host refused: nothing takes datagrams there.
struct PeerHostRefused {
  protocol::SocketAddress peer;
};

// One QUIC connection over ngtcp2, driven on one executor (the endpoint's strand). The
// owner feeds it packets and gives it a way to send; it runs its own timer. Everything but
// the last release happens on that executor (debug builds assert it); the last handle may
// go anywhere, and the connection is then deleted on its executor.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Hands packets to the socket: one datagram, or equal segments joined for the send offload.
  using Sender = std::function<void(const quic::Transmit& transmit)>;
  // Called when a source connection id comes into use (true) or is retired (false).
  using IdChange = std::function<void(std::span<const uint8_t> cid, bool added)>;

  struct Options {
    asio::any_io_executor executor;
    protocol::SocketAddress local;
    protocol::SocketAddress remote;
    std::shared_ptr<const TransportSettings> transport;
    Sender transmit;
    IdChange id_change;
    // How many equal packets one send may carry (1: no send offload).
    size_t max_segments = 1;
    const platform::Clock* clock = &platform::system_clock();
    RandomSource random = tls_random;
  };

  // A client connection toward `options.remote`; sends its first flight at once.
  static Result<std::shared_ptr<Connection>> client(Options options, const ClientConfig& config,
                                                    std::string_view server_name);
  // A server connection for a client's first Initial packet. The session must be a server
  // session configured for QUIC with its credentials; its pointer is set here.
  static Result<std::shared_ptr<Connection>> server(Options options, TlsSession session,
                                                    const InitialPacket& first);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // The executor the connection, its streams and their signals live on.
  const asio::any_io_executor& executor() const { return options_.executor; }

  // One UDP datagram from the peer, with the ECN bits it arrived with.
  void receive(std::span<const uint8_t> packet, const protocol::SocketAddress& from,
               uint8_t ecn = 0);

  // Between the two, the answer to what arrives waits: the endpoint delivers a batch of
  // packets, then lets the connection answer them all at once.
  void hold_flush();
  void release_flush();

  // Waits until the handshake is done; the connection's error when it failed.
  asio::awaitable<Status> handshake();
  Result<Stream> open_bidi_stream();
  // The next stream the peer opened.
  asio::awaitable<Result<Stream>> accept_bidi_stream();

  // Queues a datagram; the oldest queued one is dropped when the send buffer is full.
  Status send_datagram(std::span<const uint8_t> bytes);
  // The next received datagram, or the connection's error once it is closed.
  asio::awaitable<Result<std::vector<uint8_t>>> read_datagram();
  // The same into `into`, whose buffer the connection keeps for a later datagram: a reader
  // that passes the same vector each time reads without allocating.
  asio::awaitable<Status> read_datagram(std::vector<uint8_t>& into);
  // The largest datagram the peer takes; nothing when it refuses datagrams.
  std::optional<size_t> max_datagram_size() const;
  uint64_t dropped_outgoing_datagrams() const { return outgoing_datagrams_.dropped(); }
  uint64_t dropped_incoming_datagrams() const { return incoming_datagrams_.dropped(); }

  // Closes at once with an application error code.
  void close(uint64_t code, std::string_view reason);
  // Stops without telling the peer, as if the process had died.
  void abandon();
  // The peer's host refused a datagram (an ICMP port unreachable, as a connected socket
  // hears it). Before the handshake nothing there takes QUIC, so the handshake fails at
  // once; afterwards the report is ignored, since anyone on the path could forge one.
  void refused_by_peer_host();

  // Absent while the connection is open.
  const std::optional<Error>& close_reason() const { return failure_; }
  bool handshake_done() const { return handshake_done_; }
  std::string alpn() const;
  // The name the client asked for: the one given (client) or the SNI received (server).
  std::string server_name() const;
  const protocol::SocketAddress& local_address() const { return options_.local; }
  // The peer's socket address.
  const protocol::SocketAddress& remote_address() const { return remote_; }
  ConnectionStats stats() const;
  // The endpoint counts each receive call that brought this connection datagrams.
  void count_receive_call() { ++stats_.udp_rx_ios; }
  // The source connection ids that route packets to this connection.
  std::vector<std::vector<uint8_t>> source_ids() const;

 private:
  friend class Stream;
  struct Native;  // ngtcp2's connection and GnuTLS's session
  struct Hooks;   // what ngtcp2 and GnuTLS call back
  struct Writer;  // the packet path the send batcher drives
  explicit Connection(Options options);
  // The deleter of every handle: deletes on the connection's executor.
  static void release(Connection* connection);

  uint64_t now() const;
  void fail(Error error);
  void send_application_close(uint64_t code, std::string_view reason);
  void retire_source_ids();
  void flush();
  void schedule_flush();
  void arm_timer();
  void on_timer();
  // The state of a stream, made at its first use; the handle stays in the stream table.
  const std::shared_ptr<StreamState>& stream_state(int64_t id);
  void release_stream(StreamState& state);
  void consumed(int64_t id, size_t count);
  Status shutdown_stream_write(int64_t id, uint64_t code);
  Status shutdown_stream_read(int64_t id, uint64_t code);
  Error closed_by_peer() const;

  Options options_;
  protocol::SocketAddress remote_;
  NativeAddress local_native_;
  NativeAddress remote_native_;
  std::unique_ptr<Native> native_;
  std::string alpn_;
  std::string server_name_;
  CertificateVerifier verifier_;
  std::optional<Error> verify_error_;

  asio::steady_timer timer_;
  platform::ExecutorSignal handshake_signal_;
  platform::ExecutorSignal accept_signal_;
  platform::ExecutorSignal datagram_signal_;
  bool handshake_done_ = false;
  bool closed_ = false;
  std::optional<Error> failure_;
  std::map<int64_t, std::shared_ptr<StreamState>> streams_;
  std::deque<std::shared_ptr<StreamState>> accepted_;
  DatagramQueue outgoing_datagrams_;
  DatagramQueue incoming_datagrams_;
  bool in_flush_ = false;
  bool flush_scheduled_ = false;
  bool holding_flush_ = false;
  bool flush_held_ = false;
  bool timer_armed_ = false;
  uint64_t armed_expiry_ = UINT64_MAX;
  SendBatcher batcher_;
  ConnectionStats stats_;
  uint64_t lost_on_closed_streams_ = 0;
  size_t read_piece_;  // see StreamState
};

}  // namespace tavren::quic
