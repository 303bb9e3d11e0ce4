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

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include "platform/error.hpp"
#include "protocol/net_address.hpp"
#include "quic/byte_queue.hpp"
#include "quic/client_config.hpp"
#include "quic/socket_address.hpp"
#include "quic/tls_session.hpp"
#include "quic/transport_settings.hpp"
#include "quic/udp_io.hpp"

namespace tavren::quic {

class Connection;

// What one stream holds between the connection and its user.
struct StreamState {
  int64_t id = -1;
  // Receiving.
  ByteQueue received;
  bool fin_received = false;
  std::optional<uint64_t> reset_code;
  // Sending: bytes from `chunks_base` on stay alive until the peer acknowledges them.
  std::deque<std::vector<uint8_t>> chunks;
  uint64_t chunks_base = 0;
  uint64_t queued = 0;  // offset after the last byte written
  uint64_t sent = 0;    // offset handed to ngtcp2
  bool fin_queued = false;
  bool fin_sent = false;
  bool blocked = false;
  bool closed = false;
  bool write_shut = false;  // the peer stopped this direction, or it was reset
  int32_t priority = 0;     // larger goes first
};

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

// Both directions of a bidirectional stream. One task at a time uses each direction.
// Copies share the stream; when the last one goes, a receiving side not read to its end
// asks the peer to stop sending, and a sending side not ended is finished.
class Stream {
 public:
  Stream() = default;
  Stream(std::shared_ptr<Connection> connection, std::shared_ptr<StreamState> state);

  int64_t id() const { return state_ ? state_->id : -1; }
  bool valid() const { return state_ != nullptr; }

  // Completes once every byte is handed to the transport.
  asio::awaitable<Status> write_all(std::span<const uint8_t> bytes);
  // Exactly `count` bytes, or an error when the stream ends, is reset or the connection fails.
  asio::awaitable<Result<std::vector<uint8_t>>> read_exact(size_t count);
  // Ends the sending direction after what was written.
  Status finish();
  // Abandons the sending direction: the peer's reads fail with the code.
  Status reset(uint64_t code);
  // Asks the peer to stop sending; what it sent already is dropped.
  Status stop_reading(uint64_t code);
  // Streams of a connection with a larger priority are sent first; 0 by default.
  void set_priority(int32_t priority);

 private:
  struct Release;
  std::shared_ptr<Connection> connection_;
  std::shared_ptr<StreamState> state_;
  std::shared_ptr<Release> release_;
};

// One QUIC connection over ngtcp2, driven on one executor (the endpoint's strand). The
// owner feeds it packets and gives it a way to send; it runs its own timer.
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
  };

  // A client connection toward `options.remote`; sends its first flight at once.
  static Result<std::shared_ptr<Connection>> client(Options options, const ClientConfig& config,
                                                    std::string_view server_name);
  // A server connection for a client's first Initial packet. The session must be a server
  // session configured for QUIC with its credentials; its pointer is set here.
  static Result<std::shared_ptr<Connection>> server(Options options, TlsSession session,
                                                    const ngtcp2_pkt_hd& first);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // One UDP datagram from the peer, with the ECN bits it arrived with.
  void receive(std::span<const uint8_t> packet, const protocol::SocketAddress& from,
               uint8_t ecn = 0);

  // Waits until the handshake is done; the connection's error when it failed.
  asio::awaitable<Status> handshake();
  Result<Stream> open_bidi_stream();
  // The next stream the peer opened.
  asio::awaitable<Result<Stream>> accept_bidi_stream();

  // Queues a datagram; the oldest queued one is dropped when the send buffer is full.
  Status send_datagram(std::span<const uint8_t> bytes);
  // The next received datagram, or the connection's error once it is closed.
  asio::awaitable<Result<std::vector<uint8_t>>> read_datagram();
  // The largest datagram the peer takes; nothing when it refuses datagrams.
  std::optional<size_t> max_datagram_size() const;
  uint64_t dropped_outgoing_datagrams() const { return dropped_outgoing_datagrams_; }
  uint64_t dropped_incoming_datagrams() const { return dropped_incoming_datagrams_; }

  // Closes at once with an application error code.
  void close(uint64_t code, std::string_view reason);
  // Stops without telling the peer, as if the process had died.
  void abandon();

  // Absent while the connection is open.
  const std::optional<Error>& close_reason() const { return failure_; }
  bool handshake_done() const { return handshake_done_; }
  std::string alpn() const;
  // The name the client asked for: the one given (client) or the SNI received (server).
  std::string server_name() const;
  const protocol::SocketAddress& remote_address() const { return remote_; }
  const protocol::SocketAddress& local_address() const { return options_.local; }
  ConnectionStats stats() const;
  // The endpoint counts each receive call that brought this connection datagrams.
  void count_receive_call() { ++stats_.udp_rx_ios; }
  // The source connection ids that route packets to this connection.
  std::vector<std::vector<uint8_t>> source_ids() const;

 private:
  friend class Stream;
  struct Secret;
  explicit Connection(Options options);

  static ngtcp2_callbacks callbacks(bool client);
  Status init_tls(TlsSession session);
  void fail(Error error);
  void send_close(const ngtcp2_connection_close_error& ccerr);
  void notify();
  asio::awaitable<void> wait();

  void flush();
  void schedule_flush();
  size_t segments_per_send(size_t segment_size, size_t quantum) const;
  ngtcp2_ssize write_packet(uint8_t* buffer, size_t size, ngtcp2_path_storage& path,
                            ngtcp2_pkt_info& info, uint64_t now);
  ngtcp2_ssize write_datagram_packet(uint8_t* buffer, size_t size, ngtcp2_path_storage& path,
                                     ngtcp2_pkt_info& info, uint64_t now);
  ngtcp2_ssize write_stream_packet(uint8_t* buffer, size_t size, ngtcp2_path_storage& path,
                                   ngtcp2_pkt_info& info, uint64_t now);
  ngtcp2_ssize handle_write_error(ngtcp2_ssize rc);
  Error closed_by_peer() const;
  void arm_timer();
  void on_timer();
  std::shared_ptr<StreamState> stream_state(int64_t id);
  StreamState* next_stream_to_send();
  void release_stream(StreamState& state);
  void consumed(int64_t id, size_t count);

  // Callbacks of ngtcp2 and GnuTLS.
  static int on_handshake_completed(ngtcp2_conn*, void* self);
  static int on_recv_stream_data(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t offset,
                                 const uint8_t* data, size_t size, void* self, void*);
  static int on_acked(ngtcp2_conn*, int64_t id, uint64_t offset, uint64_t size, void* self, void*);
  static int on_stream_open(ngtcp2_conn*, int64_t id, void* self);
  static int on_stream_close(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t code, void* self,
                             void*);
  static int on_stream_reset(ngtcp2_conn*, int64_t id, uint64_t final_size, uint64_t code,
                             void* self, void*);
  static int on_extend_stream(ngtcp2_conn*, int64_t id, uint64_t max, void* self, void*);
  static int on_extend_streams(ngtcp2_conn*, uint64_t max, void* self);
  static int on_recv_datagram(ngtcp2_conn*, uint32_t flags, const uint8_t* data, size_t size,
                              void* self);
  static int on_lost_datagram(ngtcp2_conn*, uint64_t id, void* self);
  static int on_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t size, void* self);
  static int on_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* self);
  static void on_rand(uint8_t* dest, size_t size, const ngtcp2_rand_ctx*);
  static ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref);
  static int verify_callback(gnutls_session_t session);
  int verify_peer(gnutls_session_t session);

  Options options_;
  protocol::SocketAddress remote_;
  NativeAddress local_native_;
  NativeAddress remote_native_;
  ngtcp2_conn* conn_ = nullptr;
  ngtcp2_crypto_conn_ref conn_ref_{};
  TlsCredentials credentials_;
  TlsSession session_;
  std::string alpn_;
  std::string server_name_;
  CertificateVerifier verifier_;
  std::optional<Error> verify_error_;

  asio::steady_timer timer_;
  asio::steady_timer wake_;
  bool handshake_done_ = false;
  bool closed_ = false;
  std::optional<Error> failure_;
  std::map<int64_t, std::shared_ptr<StreamState>> streams_;
  std::deque<std::shared_ptr<StreamState>> accepted_;
  std::deque<std::vector<uint8_t>> outgoing_datagrams_;
  size_t outgoing_bytes_ = 0;
  std::deque<std::vector<uint8_t>> incoming_datagrams_;
  size_t incoming_bytes_ = 0;
  uint64_t dropped_outgoing_datagrams_ = 0;
  uint64_t dropped_incoming_datagrams_ = 0;
  bool in_flush_ = false;
  bool flush_scheduled_ = false;
  bool timer_armed_ = false;
  uint64_t armed_expiry_ = UINT64_MAX;
  std::vector<uint8_t> send_buffer_;
  ConnectionStats stats_;
  uint64_t lost_on_closed_streams_ = 0;
};

}  // namespace tavren::quic
