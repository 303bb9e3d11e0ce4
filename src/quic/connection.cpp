#include "quic/connection.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>
#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "quic/peer_close.hpp"

namespace tavren::quic {
namespace {

constexpr size_t kCidLength = 16;
constexpr size_t kMaxPacket = 1452;
constexpr uint64_t kStreamsPerDirection = 100;

uint64_t now_ns() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

ngtcp2_cid random_cid() {
  ngtcp2_cid cid{};
  cid.datalen = kCidLength;
  gnutls_rnd(GNUTLS_RND_NONCE, cid.data, cid.datalen);
  return cid;
}

ngtcp2_path path_of(NativeAddress& local, NativeAddress& remote) {
  ngtcp2_path path{};
  path.local.addr = reinterpret_cast<ngtcp2_sockaddr*>(local.get());
  path.local.addrlen = local.length;
  path.remote.addr = reinterpret_cast<ngtcp2_sockaddr*>(remote.get());
  path.remote.addrlen = remote.length;
  return path;
}

void fill_settings(const TransportSettings& transport, ngtcp2_settings& settings,
                   ngtcp2_transport_params& params) {
  ngtcp2_settings_default(&settings);
  ngtcp2_transport_params_default(&params);
  settings.initial_ts = now_ns();
  settings.max_tx_udp_payload_size = kMaxPacket;
  params.initial_max_streams_bidi = kStreamsPerDirection;
  params.initial_max_streams_uni = kStreamsPerDirection;
  apply_to_ngtcp2(transport, settings, params);
}

Error stream_error(const StreamState& state, size_t read) {
  if (state.reset_code) {
    return Error(fmt::format("stream reset by peer: error {}", *state.reset_code));
  }
  return Error(fmt::format("stream finished early ({} bytes read)", read));
}

}  // namespace

Connection::Connection(Options options)
    : options_(std::move(options)),
      remote_(options_.remote),
      local_native_(to_native(options_.local)),
      remote_native_(to_native(options_.remote)),
      timer_(options_.executor),
      wake_(options_.executor, asio::steady_timer::time_point::max()) {
  conn_ref_.get_conn = &Connection::get_conn;
  conn_ref_.user_data = this;
}

Connection::~Connection() {
  if (!closed_ && conn_ != nullptr) close(0, "");
  session_.reset();
  if (conn_ != nullptr) ngtcp2_conn_del(conn_);
}

ngtcp2_callbacks Connection::callbacks(bool client) {
  ngtcp2_callbacks cb{};
  if (client) {
    cb.client_initial = ngtcp2_crypto_client_initial_cb;
    cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
  } else {
    cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
  }
  cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  cb.rand = &Connection::on_rand;
  cb.get_new_connection_id = &Connection::on_new_cid;
  cb.remove_connection_id = &Connection::on_remove_cid;
  cb.handshake_completed = &Connection::on_handshake_completed;
  cb.recv_stream_data = &Connection::on_recv_stream_data;
  cb.acked_stream_data_offset = &Connection::on_acked;
  cb.stream_open = &Connection::on_stream_open;
  cb.stream_close = &Connection::on_stream_close;
  cb.stream_reset = &Connection::on_stream_reset;
  cb.extend_max_stream_data = &Connection::on_extend_stream;
  cb.extend_max_local_streams_bidi = &Connection::on_extend_streams;
  cb.recv_datagram = &Connection::on_recv_datagram;
  cb.lost_datagram = &Connection::on_lost_datagram;
  return cb;
}

Result<std::shared_ptr<Connection>> Connection::client(Options options, const ClientConfig& config,
                                                       std::string_view server_name) {
  std::shared_ptr<Connection> self(new Connection(std::move(options)));
  self->alpn_ = config.alpn;
  self->server_name_ = std::string(server_name);
  self->verifier_ = config.verifier;
  auto credentials = make_credentials();
  if (!credentials) return std::move(credentials).error();
  self->credentials_ = std::move(*credentials);
  gnutls_certificate_set_verify_function(self->credentials_.get(), &Connection::verify_callback);
  // No SNI for an address literal.
  const bool literal = protocol::parse_ip_address(server_name).has_value();
  auto session = make_client_session(self->credentials_.get(), config.alpn,
                                     literal ? std::string_view{} : server_name);
  if (!session) return std::move(session).error();

  ngtcp2_settings settings;
  ngtcp2_transport_params params;
  fill_settings(*self->options_.transport, settings, params);
  const ngtcp2_cid dcid = random_cid();
  const ngtcp2_cid scid = random_cid();
  const ngtcp2_path path = path_of(self->local_native_, self->remote_native_);
  const ngtcp2_callbacks cb = callbacks(true);
  if (const int rc = ngtcp2_conn_client_new(&self->conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1,
                                            &cb, &settings, &params, nullptr, self.get());
      rc != 0) {
    return Error(fmt::format("creating the QUIC connection: {}", ngtcp2_strerror(rc)));
  }
  if (auto status = self->init_tls(std::move(*session)); !status) return status.error();
  if (self->options_.id_change) self->options_.id_change({scid.data, scid.datalen}, true);
  self->flush();
  return self;
}

Result<std::shared_ptr<Connection>> Connection::server(Options options, TlsSession session,
                                                       const ngtcp2_pkt_hd& first) {
  std::shared_ptr<Connection> self(new Connection(std::move(options)));
  ngtcp2_settings settings;
  ngtcp2_transport_params params;
  fill_settings(*self->options_.transport, settings, params);
  params.original_dcid = first.dcid;
  const ngtcp2_cid scid = random_cid();
  const ngtcp2_path path = path_of(self->local_native_, self->remote_native_);
  const ngtcp2_callbacks cb = callbacks(false);
  if (const int rc = ngtcp2_conn_server_new(&self->conn_, &first.scid, &scid, &path, first.version,
                                            &cb, &settings, &params, nullptr, self.get());
      rc != 0) {
    return Error(fmt::format("creating the QUIC connection: {}", ngtcp2_strerror(rc)));
  }
  if (auto status = self->init_tls(std::move(session)); !status) return status.error();
  if (self->options_.id_change) self->options_.id_change({scid.data, scid.datalen}, true);
  return self;
}

Status Connection::init_tls(TlsSession session) {
  session_ = std::move(session);
  gnutls_session_set_ptr(session_.get(), &conn_ref_);
  ngtcp2_conn_set_tls_native_handle(conn_, session_.get());
  const auto keep_alive = options_.transport->keep_alive;
  if (keep_alive.count() > 0) {
    ngtcp2_conn_set_keep_alive_timeout(
        conn_, static_cast<uint64_t>(keep_alive.count()) * NGTCP2_MILLISECONDS);
  }
  return {};
}

ngtcp2_conn* Connection::get_conn(ngtcp2_crypto_conn_ref* ref) {
  return static_cast<Connection*>(ref->user_data)->conn_;
}

int Connection::verify_callback(gnutls_session_t session) {
  auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
  return static_cast<Connection*>(ref->user_data)->verify_peer(session);
}

int Connection::verify_peer(gnutls_session_t session) {
  if (!verifier_) {
    verify_error_ = Error("no server certificate verifier");
    return GNUTLS_E_CERTIFICATE_ERROR;
  }
  auto chain = peer_certificates(session);
  if (chain.empty()) {
    verify_error_ = Error("the server presented no certificate");
    return GNUTLS_E_CERTIFICATE_ERROR;
  }
  std::vector<trust::Der> intermediates(std::make_move_iterator(chain.begin() + 1),
                                        std::make_move_iterator(chain.end()));
  auto status = verifier_(chain.front(), intermediates, server_name_);
  if (!status) {
    verify_error_ = std::move(status).error();
    return GNUTLS_E_CERTIFICATE_ERROR;
  }
  return 0;
}

void Connection::notify() {
  wake_.cancel();
}

asio::awaitable<void> Connection::wait() {
  co_await wake_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

void Connection::fail(Error error) {
  if (failure_) return;
  failure_ = std::move(error);
  closed_ = true;
  timer_.cancel();
  for (auto& [id, state] : streams_)
    state->closed = true;
  if (options_.id_change) {
    for (const auto& cid : source_ids())
      options_.id_change(cid, false);
  }
  notify();
}

void Connection::receive(std::span<const uint8_t> packet, const protocol::SocketAddress& from,
                         uint8_t ecn) {
  if (closed_) return;
  NativeAddress from_native = to_native(from);
  const ngtcp2_path path = path_of(local_native_, from_native);
  ngtcp2_pkt_info info{};
  info.ecn = ecn & NGTCP2_ECN_MASK;
  ++stats_.udp_rx_datagrams;
  const int rc = ngtcp2_conn_read_pkt(conn_, &path, &info, packet.data(), packet.size(), now_ns());
  if (rc != 0) {
    if (rc == NGTCP2_ERR_DRAINING) {
      fail(closed_by_peer());
      return;
    }
    // Tell the peer why, so that it does not wait for its own timeout.
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    if (rc == NGTCP2_ERR_CRYPTO || verify_error_) {
      ngtcp2_connection_close_error_set_transport_error_tls_alert(
          &ccerr, ngtcp2_conn_get_tls_alert(conn_), nullptr, 0);
    } else {
      ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, rc, nullptr, 0);
    }
    send_close(ccerr);
    if (verify_error_) {
      fail(*verify_error_);
    } else if (rc == NGTCP2_ERR_CRYPTO) {
      fail(Error(fmt::format("TLS handshake failed: alert {}", ngtcp2_conn_get_tls_alert(conn_))));
    } else {
      fail(Error(fmt::format("QUIC connection failed: {}", ngtcp2_strerror(rc))));
    }
    return;
  }
  // One flush answers the whole batch the endpoint is delivering.
  schedule_flush();
}

void Connection::schedule_flush() {
  if (flush_scheduled_) return;
  flush_scheduled_ = true;
  asio::post(options_.executor, [weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      self->flush_scheduled_ = false;
      self->flush();
    }
  });
}

void Connection::send_close(const ngtcp2_connection_close_error& ccerr) {
  if (ngtcp2_conn_is_in_closing_period(conn_) || ngtcp2_conn_is_in_draining_period(conn_)) return;
  std::array<uint8_t, kMaxPacket> buffer;
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info info{};
  const auto n = ngtcp2_conn_write_connection_close(conn_, &ps.path, &info, buffer.data(),
                                                    buffer.size(), &ccerr, now_ns());
  if (n > 0)
    options_.transmit(
        Transmit{remote_, {buffer.data(), static_cast<size_t>(n)}, static_cast<uint8_t>(info.ecn)});
}

void Connection::close(uint64_t code, std::string_view reason) {
  if (conn_ == nullptr || closed_) return;
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  ngtcp2_connection_close_error_set_application_error(
      &ccerr, code, reinterpret_cast<const uint8_t*>(reason.data()), reason.size());
  send_close(ccerr);
  fail(Error(fmt::format("connection closed locally: error {}", code)));
}

void Connection::abandon() {
  fail(Error("connection abandoned"));
}

asio::awaitable<Status> Connection::handshake() {
  auto keep = shared_from_this();
  while (!handshake_done_ && !failure_)
    co_await wait();
  if (failure_ && !handshake_done_) co_return *failure_;
  co_return Status{};
}

std::string Connection::alpn() const {
  return session_ ? selected_alpn(session_.get()) : "";
}

std::string Connection::server_name() const {
  if (!server_name_.empty() || !session_) return server_name_;
  std::array<char, 256> name{};
  size_t size = name.size();
  unsigned type = 0;
  if (gnutls_server_name_get(session_.get(), name.data(), &size, &type, 0) != 0) return {};
  return std::string(name.data(), size);
}

std::vector<std::vector<uint8_t>> Connection::source_ids() const {
  std::vector<ngtcp2_cid> ids(ngtcp2_conn_get_num_scid(conn_));
  ids.resize(ngtcp2_conn_get_scid(conn_, ids.data()));
  std::vector<std::vector<uint8_t>> out;
  for (const auto& cid : ids)
    out.emplace_back(cid.data, cid.data + cid.datalen);
  return out;
}

std::shared_ptr<StreamState> Connection::stream_state(int64_t id) {
  auto& state = streams_[id];
  if (!state) {
    state = std::make_shared<StreamState>();
    state->id = id;
  }
  return state;
}

Result<Stream> Connection::open_bidi_stream() {
  if (failure_) return *failure_;
  int64_t id = -1;
  if (const int rc = ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr); rc != 0) {
    return Error(fmt::format("opening a stream: {}", ngtcp2_strerror(rc)));
  }
  return Stream(shared_from_this(), stream_state(id));
}

asio::awaitable<Result<Stream>> Connection::accept_bidi_stream() {
  auto keep = shared_from_this();
  while (accepted_.empty() && !failure_)
    co_await wait();
  if (accepted_.empty()) co_return *failure_;
  auto state = std::move(accepted_.front());
  accepted_.pop_front();
  co_return Stream(keep, std::move(state));
}

void Connection::consumed(int64_t id, size_t count) {
  if (closed_ || count == 0) return;
  ngtcp2_conn_extend_max_stream_offset(conn_, id, count);
  ngtcp2_conn_extend_max_offset(conn_, count);
  schedule_flush();
}

// Stream halves.

struct Stream::Release {
  Release(std::shared_ptr<Connection> connection, std::shared_ptr<StreamState> state)
      : connection(std::move(connection)), state(std::move(state)) {}
  Release(const Release&) = delete;
  Release& operator=(const Release&) = delete;

  std::shared_ptr<Connection> connection;
  std::shared_ptr<StreamState> state;

  ~Release() {
    // The last handle may go on any thread; the connection is only touched on its own.
    asio::post(connection->options_.executor,
               [connection = connection, state = state] { connection->release_stream(*state); });
  }
};

Stream::Stream(std::shared_ptr<Connection> connection, std::shared_ptr<StreamState> state)
    : connection_(std::move(connection)),
      state_(std::move(state)),
      release_(std::make_shared<Release>(connection_, state_)) {}

void Stream::set_priority(int32_t priority) {
  if (state_) state_->priority = priority;
}

void Connection::release_stream(StreamState& state) {
  if (closed_ || state.closed) return;
  if (!state.fin_received && !state.reset_code) {
    ngtcp2_conn_shutdown_stream_read(conn_, state.id, 0);
    state.received.clear();
  }
  if (!state.fin_queued && !state.write_shut) state.fin_queued = true;
  flush();
}

asio::awaitable<Status> Stream::write_all(std::span<const uint8_t> bytes) {
  auto keep = connection_;
  auto& conn = *connection_;
  auto& state = *state_;
  if (conn.failure_) co_return *conn.failure_;
  if (state.fin_queued) co_return Error("writing to a finished stream");
  if (state.write_shut) co_return Error("stream stopped by peer");
  if (!bytes.empty()) {
    state.chunks.emplace_back(bytes.begin(), bytes.end());
    state.queued += bytes.size();
  }
  const uint64_t end = state.queued;
  conn.flush();
  while (state.sent < end && !conn.failure_ && !state.write_shut && !state.closed)
    co_await conn.wait();
  if (state.sent >= end) co_return Status{};
  if (state.write_shut || !conn.failure_) co_return Error("stream stopped by peer");
  co_return *conn.failure_;
}

asio::awaitable<Result<std::vector<uint8_t>>> Stream::read_exact(size_t count) {
  auto keep = connection_;
  auto& conn = *connection_;
  auto& state = *state_;
  std::vector<uint8_t> out(count);
  size_t filled = 0;
  // Bytes are taken as they come, so that the peer's window opens while a large read is
  // still waiting.
  for (;;) {
    const size_t take = std::min(count - filled, state.received.size());
    if (take > 0) {
      state.received.take({out.data() + filled, take});
      filled += take;
      conn.consumed(state.id, take);
    }
    if (filled == count) co_return out;
    if (state.fin_received || state.reset_code) co_return stream_error(state, filled);
    if (conn.failure_) co_return *conn.failure_;
    co_await conn.wait();
  }
}

Status Stream::finish() {
  auto& conn = *connection_;
  if (conn.failure_) return *conn.failure_;
  state_->fin_queued = true;
  conn.flush();
  return {};
}

Status Stream::reset(uint64_t code) {
  auto& conn = *connection_;
  if (conn.failure_) return *conn.failure_;
  state_->fin_queued = true;
  state_->fin_sent = true;
  if (const int rc = ngtcp2_conn_shutdown_stream_write(conn.conn_, state_->id, code); rc != 0) {
    return Error(fmt::format("resetting a stream: {}", ngtcp2_strerror(rc)));
  }
  conn.flush();
  return {};
}

Status Stream::stop_reading(uint64_t code) {
  auto& conn = *connection_;
  if (conn.failure_) return *conn.failure_;
  if (const int rc = ngtcp2_conn_shutdown_stream_read(conn.conn_, state_->id, code); rc != 0) {
    return Error(fmt::format("stopping a stream: {}", ngtcp2_strerror(rc)));
  }
  state_->received.clear();
  conn.flush();
  return {};
}

// Datagrams.

std::optional<size_t> Connection::max_datagram_size() const {
  if (!options_.transport->datagram_receive_buffer || !handshake_done_) return std::nullopt;
  const auto* params = ngtcp2_conn_get_remote_transport_params(conn_);
  // A frame too small for its own type and length byte carries nothing.
  if (params == nullptr || params->max_datagram_frame_size <= 4) return std::nullopt;
  // The frame's type and length take a few bytes; the path caps the rest.
  const size_t path = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_);
  const size_t overhead = 64;
  return std::min<size_t>(params->max_datagram_frame_size - 4, path - overhead);
}

Status Connection::send_datagram(std::span<const uint8_t> bytes) {
  if (failure_) return *failure_;
  if (!options_.transport->datagram_receive_buffer) return Error("datagrams are turned off");
  const auto limit = max_datagram_size();
  if (!limit) return Error("the peer does not accept datagrams");
  if (bytes.size() > *limit) {
    return Error(fmt::format("datagram too large: {} bytes (max {})", bytes.size(), *limit));
  }
  const size_t capacity = options_.transport->datagram_send_buffer;
  while (!outgoing_datagrams_.empty() && outgoing_bytes_ + bytes.size() > capacity) {
    outgoing_bytes_ -= outgoing_datagrams_.front().size();
    outgoing_datagrams_.pop_front();
    ++dropped_outgoing_datagrams_;
  }
  outgoing_datagrams_.emplace_back(bytes.begin(), bytes.end());
  outgoing_bytes_ += bytes.size();
  // A frame's datagrams come in a burst: one flush sends them together.
  schedule_flush();
  return {};
}

asio::awaitable<Result<std::vector<uint8_t>>> Connection::read_datagram() {
  auto keep = shared_from_this();
  while (incoming_datagrams_.empty() && !failure_)
    co_await wait();
  if (incoming_datagrams_.empty()) co_return *failure_;
  auto out = std::move(incoming_datagrams_.front());
  incoming_datagrams_.pop_front();
  incoming_bytes_ -= out.size();
  co_return out;
}

// Writing packets.

// Packets go out in sends of equal segments when the socket can split them. After each
// quantum the pacer allows in one go, ngtcp2 learns the send time and spaces what follows
// through its expiry.
void Connection::flush() {
  if (closed_ || conn_ == nullptr || in_flush_) return;
  in_flush_ = true;
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  for (auto& [id, state] : streams_)
    state->blocked = false;
  const size_t path_max = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_);
  const size_t quantum = std::max<size_t>(1, ngtcp2_conn_get_send_quantum(conn_) / path_max);
  const size_t per_send = segments_per_send(path_max, quantum);
  send_buffer_.resize(std::max(kMaxPacket, path_max) * per_send);
  size_t used = 0;
  size_t count = 0;
  size_t segment = 0;  // the size of the first packet in the send
  size_t in_quantum = 0;
  uint8_t ecn = 0;
  const auto send = [&] {
    if (count == 0) return;
    options_.transmit(
        Transmit{remote_, {send_buffer_.data(), used}, ecn, count > 1 ? segment : size_t{0}});
    ++stats_.udp_tx_sends;
    stats_.udp_tx_datagrams += count;
    used = 0;
    count = 0;
  };
  uint64_t now = now_ns();
  while (!closed_) {
    // Packets joined to the first must be no larger than it: only the last may be shorter.
    const size_t room = count == 0 ? send_buffer_.size() : segment;
    ngtcp2_pkt_info info{};
    const auto n = write_packet(send_buffer_.data() + used, room, ps, info, now);
    if (n < 0) break;
    if (n == 0) {
      // Perhaps only too little room: try again in a send of its own.
      if (count == 0) break;
      send();
      continue;
    }
    const auto size = static_cast<size_t>(n);
    if (count > 0 && info.ecn != ecn) {
      // One send carries one mark: what came before goes out on its own.
      const size_t at = used;
      send();
      std::memmove(send_buffer_.data(), send_buffer_.data() + at, size);
    }
    if (count == 0) {
      ecn = static_cast<uint8_t>(info.ecn);
      segment = size;
    }
    used += size;
    ++count;
    // A small first packet (an acknowledgement, say) would make every packet after it as
    // small, and a path probe is larger than the rest: both go alone.
    const bool alone = count == 1 && (size < path_max / 2 || size > path_max);
    if (alone || size != segment || count >= per_send) send();
    if (++in_quantum >= quantum) {
      send();
      ngtcp2_conn_update_pkt_tx_time(conn_, now);
      in_quantum = 0;
      now = now_ns();
    }
  }
  send();
  if (!closed_) ngtcp2_conn_update_pkt_tx_time(conn_, now);
  in_flush_ = false;
  if (!closed_) arm_timer();
  notify();
}

// Packets joined into one send: within the pacer's quantum, the socket's segment count
// and the 64 KiB one UDP send can carry.
size_t Connection::segments_per_send(size_t segment_size, size_t quantum) const {
  if (options_.max_segments <= 1 || !options_.transport->segmentation_offload) return 1;
  const size_t udp_limit = 65'000 / std::max<size_t>(segment_size, 1);
  return std::max<size_t>(1, std::min({quantum, udp_limit, options_.max_segments}));
}

Error Connection::closed_by_peer() const {
  ngtcp2_connection_close_error received{};
  ngtcp2_conn_get_connection_close_error(conn_, &received);
  return peer_closed_error(peer_close_of(received), handshake_done_);
}

ngtcp2_ssize Connection::handle_write_error(ngtcp2_ssize rc) {
  if (rc == NGTCP2_ERR_DRAINING || rc == NGTCP2_ERR_CLOSING) {
    fail(closed_by_peer());
  } else {
    fail(Error(fmt::format("QUIC connection failed: {}", ngtcp2_strerror(static_cast<int>(rc)))));
  }
  return -1;
}

// The next packet: queued datagrams first, then stream data. 0 when nothing can go now,
// negative once the connection failed.
ngtcp2_ssize Connection::write_packet(uint8_t* buffer, size_t size, ngtcp2_path_storage& ps,
                                      ngtcp2_pkt_info& info, uint64_t now) {
  if (const auto n = write_datagram_packet(buffer, size, ps, info, now); n != 0) return n;
  return write_stream_packet(buffer, size, ps, info, now);
}

ngtcp2_ssize Connection::write_datagram_packet(uint8_t* buffer, size_t size,
                                               ngtcp2_path_storage& ps, ngtcp2_pkt_info& info,
                                               uint64_t now) {
  while (!outgoing_datagrams_.empty() && handshake_done_) {
    auto& front = outgoing_datagrams_.front();
    ngtcp2_vec vec{front.data(), front.size()};
    int accepted = 0;
    const auto n = ngtcp2_conn_writev_datagram(conn_, &ps.path, &info, buffer, size, &accepted,
                                               NGTCP2_WRITE_DATAGRAM_FLAG_NONE, 0, &vec, 1, now);
    if (n < 0) {
      if (n == NGTCP2_ERR_INVALID_ARGUMENT) {
        // Larger than the path takes: it can never go out.
        outgoing_bytes_ -= front.size();
        outgoing_datagrams_.pop_front();
        ++dropped_outgoing_datagrams_;
        continue;
      }
      return handle_write_error(n);
    }
    if (accepted) {
      outgoing_bytes_ -= front.size();
      outgoing_datagrams_.pop_front();
      ++stats_.datagram_frames_tx;
    }
    return n;
  }
  return 0;
}

ngtcp2_ssize Connection::write_stream_packet(uint8_t* buffer, size_t size, ngtcp2_path_storage& ps,
                                             ngtcp2_pkt_info& info, uint64_t now) {
  for (;;) {
    StreamState* pick = next_stream_to_send();
    std::vector<ngtcp2_vec> vecs;
    uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_NONE;
    int64_t id = -1;
    if (pick != nullptr) {
      id = pick->id;
      uint64_t offset = pick->chunks_base;
      for (auto& chunk : pick->chunks) {
        const uint64_t chunk_end = offset + chunk.size();
        if (chunk_end > pick->sent) {
          const size_t skip = static_cast<size_t>(std::max<uint64_t>(pick->sent, offset) - offset);
          vecs.push_back({chunk.data() + skip, chunk.size() - skip});
          if (vecs.size() == 16) break;
        }
        offset = chunk_end;
      }
      flags |= NGTCP2_WRITE_STREAM_FLAG_MORE;
      if (pick->fin_queued) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    }
    ngtcp2_ssize written = -1;
    const auto n = ngtcp2_conn_writev_stream(conn_, &ps.path, &info, buffer, size, &written, flags,
                                             id, vecs.data(), vecs.size(), now);
    if (pick != nullptr && written >= 0) {
      pick->sent += static_cast<uint64_t>(written);
      if (pick->fin_queued && pick->sent == pick->queued) pick->fin_sent = true;
    }
    if (n == NGTCP2_ERR_WRITE_MORE) continue;
    if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
      pick->blocked = true;
      continue;
    }
    if (n == NGTCP2_ERR_STREAM_SHUT_WR || n == NGTCP2_ERR_STREAM_NOT_FOUND) {
      // The peer asked us to stop; what is queued can never go out.
      pick->write_shut = true;
      notify();
      continue;
    }
    if (n < 0) return handle_write_error(n);
    return n;
  }
}

// The pending stream of the highest priority; the oldest among equals.
StreamState* Connection::next_stream_to_send() {
  StreamState* pick = nullptr;
  for (auto& [id, state] : streams_) {
    const bool pending = state->sent < state->queued || (state->fin_queued && !state->fin_sent);
    if (!pending || state->blocked || state->closed || state->write_shut) continue;
    if (pick == nullptr || state->priority > pick->priority) pick = state.get();
  }
  return pick;
}

ConnectionStats Connection::stats() const {
  ConnectionStats stats = stats_;
  if (conn_ == nullptr) return stats;
  ngtcp2_conn_stat stat{};
  ngtcp2_conn_get_conn_stat(conn_, &stat);
  stats.rtt = std::chrono::nanoseconds(stat.smoothed_rtt);
  // Each packet leaves as a datagram of its own: ngtcp2 coalesces within one.
  stats.packets_sent = stats.udp_tx_datagrams;
  stats.packets_lost += lost_on_closed_streams_;
  for (const auto& [id, state] : streams_)
    stats.packets_lost += ngtcp2_conn_get_stream_loss_count(conn_, id);
  return stats;
}

void Connection::arm_timer() {
  const uint64_t expiry = ngtcp2_conn_get_expiry(conn_);
  if (expiry == UINT64_MAX) return;
  // Re-arming costs a system call; a timer that fires early only finds nothing due.
  if (timer_armed_ && expiry >= armed_expiry_) return;
  timer_armed_ = true;
  armed_expiry_ = expiry;
  const uint64_t now = now_ns();
  const auto delay = std::chrono::nanoseconds(expiry > now ? expiry - now : 0);
  timer_.expires_after(delay);
  timer_.async_wait([weak = weak_from_this()](std::error_code ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->on_timer();
  });
}

void Connection::on_timer() {
  timer_armed_ = false;
  if (closed_) return;
  const int rc = ngtcp2_conn_handle_expiry(conn_, now_ns());
  if (rc != 0) {
    const bool timed_out = rc == NGTCP2_ERR_IDLE_CLOSE || rc == NGTCP2_ERR_HANDSHAKE_TIMEOUT;
    fail(Error(timed_out ? "connection timed out"
                         : fmt::format("QUIC connection failed: {}", ngtcp2_strerror(rc))));
    return;
  }
  flush();
}

// ngtcp2's callbacks.

int Connection::on_handshake_completed(ngtcp2_conn*, void* self) {
  auto& conn = *static_cast<Connection*>(self);
  if (!conn.alpn_.empty() && conn.alpn() != conn.alpn_) {
    conn.verify_error_ = Error("peer doesn't support any known protocol");
    return NGTCP2_ERR_CALLBACK_FAILURE;
  }
  conn.handshake_done_ = true;
  conn.notify();
  return 0;
}

int Connection::on_recv_stream_data(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t,
                                    const uint8_t* data, size_t size, void* self, void*) {
  auto& conn = *static_cast<Connection*>(self);
  auto state = conn.stream_state(id);
  state->received.append({data, size});
  if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) state->fin_received = true;
  conn.notify();
  return 0;
}

int Connection::on_acked(ngtcp2_conn*, int64_t id, uint64_t offset, uint64_t size, void* self,
                         void*) {
  auto& conn = *static_cast<Connection*>(self);
  auto it = conn.streams_.find(id);
  if (it == conn.streams_.end()) return 0;
  auto& state = *it->second;
  const uint64_t acked = offset + size;
  while (!state.chunks.empty() && state.chunks_base + state.chunks.front().size() <= acked) {
    state.chunks_base += state.chunks.front().size();
    state.chunks.pop_front();
  }
  return 0;
}

int Connection::on_stream_open(ngtcp2_conn*, int64_t id, void* self) {
  auto& conn = *static_cast<Connection*>(self);
  if (ngtcp2_is_bidi_stream(id)) {
    conn.accepted_.push_back(conn.stream_state(id));
    conn.notify();
  }
  return 0;
}

int Connection::on_stream_close(ngtcp2_conn*, uint32_t, int64_t id, uint64_t, void* self, void*) {
  auto& conn = *static_cast<Connection*>(self);
  auto it = conn.streams_.find(id);
  if (it == conn.streams_.end()) return 0;
  it->second->closed = true;
  // A stream that closes before its end was queued had its sending half reset, most likely
  // on the peer's stop: later writes must fail instead of waiting for a stream that is gone.
  if (it->second->sent < it->second->queued || !it->second->fin_queued) {
    it->second->write_shut = true;
  }
  if (!it->second->fin_received && !it->second->reset_code) it->second->reset_code = 0;
  conn.lost_on_closed_streams_ += ngtcp2_conn_get_stream_loss_count(conn.conn_, id);
  conn.streams_.erase(it);
  conn.notify();
  return 0;
}

int Connection::on_stream_reset(ngtcp2_conn*, int64_t id, uint64_t, uint64_t code, void* self,
                                void*) {
  auto& conn = *static_cast<Connection*>(self);
  conn.stream_state(id)->reset_code = code;
  conn.notify();
  return 0;
}

int Connection::on_extend_stream(ngtcp2_conn*, int64_t id, uint64_t, void* self, void*) {
  auto& conn = *static_cast<Connection*>(self);
  if (auto it = conn.streams_.find(id); it != conn.streams_.end()) it->second->blocked = false;
  return 0;
}

int Connection::on_extend_streams(ngtcp2_conn*, uint64_t, void* self) {
  static_cast<Connection*>(self)->notify();
  return 0;
}

int Connection::on_recv_datagram(ngtcp2_conn*, uint32_t, const uint8_t* data, size_t size,
                                 void* self) {
  auto& conn = *static_cast<Connection*>(self);
  const auto capacity = conn.options_.transport->datagram_receive_buffer;
  if (!capacity) return 0;
  while (!conn.incoming_datagrams_.empty() && conn.incoming_bytes_ + size > *capacity) {
    conn.incoming_bytes_ -= conn.incoming_datagrams_.front().size();
    conn.incoming_datagrams_.pop_front();
    ++conn.dropped_incoming_datagrams_;
  }
  if (size > *capacity) {
    ++conn.dropped_incoming_datagrams_;
    return 0;
  }
  ++conn.stats_.datagram_frames_rx;
  conn.incoming_datagrams_.emplace_back(data, data + size);
  conn.incoming_bytes_ += size;
  conn.notify();
  return 0;
}

int Connection::on_lost_datagram(ngtcp2_conn*, uint64_t, void* self) {
  ++static_cast<Connection*>(self)->stats_.packets_lost;
  return 0;
}

int Connection::on_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t size, void* self) {
  auto& conn = *static_cast<Connection*>(self);
  cid->datalen = size;
  gnutls_rnd(GNUTLS_RND_NONCE, cid->data, size);
  gnutls_rnd(GNUTLS_RND_NONCE, token, NGTCP2_STATELESS_RESET_TOKENLEN);
  if (conn.options_.id_change) conn.options_.id_change({cid->data, cid->datalen}, true);
  return 0;
}

int Connection::on_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* self) {
  auto& conn = *static_cast<Connection*>(self);
  if (conn.options_.id_change) conn.options_.id_change({cid->data, cid->datalen}, false);
  return 0;
}

void Connection::on_rand(uint8_t* dest, size_t size, const ngtcp2_rand_ctx*) {
  gnutls_rnd(GNUTLS_RND_RANDOM, dest, size);
}

}  // namespace tavren::quic
