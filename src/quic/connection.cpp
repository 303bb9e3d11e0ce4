/*
 * Runs one QUIC connection, client or server, on top of ngtcp2 and GnuTLS. Packets enter through
 * receive, which hands them to ngtcp2; the callbacks in Hooks then update stream, datagram and
 * handshake state and wake waiting coroutines. Output leaves through flush, where Writer asks
 * ngtcp2 for packets and passes them to the transmit option, after which the timer is armed for
 * ngtcp2's next deadline. The state has no lock, so work on it belongs on the connection's
 * executor. The first error given to fail ends the connection and releases the waiters.
 */
#include "quic/connection.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <asio/post.hpp>

#include "env/log.hpp"
#include "platform/executor_check.hpp"
#include "quic/native/close_error.hpp"
#include "quic/native/initial_packet.hpp"
#include "quic/native/ngtcp2_settings.hpp"
#include "quic/native/tls_session.hpp"
#include "quic/peer_close.hpp"

namespace tavren::quic {
namespace {

// Applies to the IDs made in client and server; for later ones ngtcp2 names the length in
// on_new_cid.
constexpr size_t kCidLength = 16;
// Caps the payload in ngtcp2's settings and in each batch, and sizes the buffer for a close
// packet.
constexpr size_t kMaxPacket = 1452;

// How much of a large read wakes its reader: a few dozen packets, and a small part of the
// stream's window so that the window keeps opening while the read waits.
size_t read_piece_for(const TransportSettings& transport) {
  constexpr uint64_t kLargestPiece = 32 * 1024;
  // An unset window counts as 256 KiB and yields the full 32 KiB piece. A 64 KiB window yields 8
  // KiB, and a window below 8 bytes still yields 1, so the piece is never zero.
  const uint64_t window = transport.stream_receive_window.value_or(8 * kLargestPiece);
  return static_cast<size_t>(std::clamp<uint64_t>(window / 8, 1, kLargestPiece));
}
constexpr uint64_t kStreamsPerDirection = 100;
// Equal to what StreamState::unsent can fill, so the array in write_stream_packet has room for
// every piece.
constexpr size_t kMaxPiecesPerWrite = StreamState::kMaxPieces;
// At most this many bytes may be in flight when a background stream (priority below 0)
// sends: whatever is sent later, input or media, queues behind no more than this.
constexpr uint64_t kBackgroundInFlight = 32 * 1024;

Result<ngtcp2_cid> random_cid(RandomSource random) {
  ngtcp2_cid cid{};
  cid.datalen = kCidLength;
  // A failing random source ends in an error here, not in an all-zero ID.
  TAVREN_RETURN_IF_ERROR(random(RandomUse::nonce, {cid.data, cid.datalen}));
  return cid;
}

ngtcp2_path path_of(NativeAddress& local, NativeAddress& remote) {
  // The path only points into the two addresses, so both must outlive its use.
  ngtcp2_path path{};
  path.local.addr = reinterpret_cast<ngtcp2_sockaddr*>(local.get());
  path.local.addrlen = local.length;
  path.remote.addr = reinterpret_cast<ngtcp2_sockaddr*>(remote.get());
  path.remote.addrlen = remote.length;
  return path;
}

void fill_settings(const TransportSettings& transport, uint64_t now, ngtcp2_settings& settings,
                   ngtcp2_transport_params& params) {
  // The two default calls fill the whole structs and so must come first. apply_to_ngtcp2 runs last
  // and has the final say on any field it sets.
  ngtcp2_settings_default(&settings);
  ngtcp2_transport_params_default(&params);
  settings.initial_ts = now;
  settings.max_tx_udp_payload_size = kMaxPacket;
  params.initial_max_streams_bidi = kStreamsPerDirection;
  params.initial_max_streams_uni = kStreamsPerDirection;
  apply_to_ngtcp2(transport, settings, params);
}

}  // namespace

struct Connection::Native {
  Native() = default;
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  ~Native() {
    // The session goes first, while the connection it leads to still exists. The credentials are a
    // member and are destroyed after this body, so they outlive the session that uses them.
    session.reset();
    if (conn != nullptr) ngtcp2_conn_del(conn);
  }

  ngtcp2_conn* conn = nullptr;
  // The TLS session keeps the address of this field, so a Native must not move once init_tls has
  // run.
  ngtcp2_crypto_conn_ref ref{};
  TlsCredentials credentials;
  TlsSession session;
};

// ngtcp2 and GnuTLS take plain function pointers, so these are static and find their connection
// through the user pointer that was registered with them.
struct Connection::Hooks {
  static ngtcp2_callbacks callbacks(bool client);
  static Status init_tls(Connection& self, TlsSession session);
  static void send_close(Connection& self, const ngtcp2_connection_close_error& ccerr);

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
  static int on_recv_datagram(ngtcp2_conn*, uint32_t flags, const uint8_t* data, size_t size,
                              void* self);
  static int on_lost_datagram(ngtcp2_conn*, uint64_t id, void* self);
  static int on_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t size, void* self);
  static int on_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* self);
  static void on_rand(uint8_t* dest, size_t size, const ngtcp2_rand_ctx* ctx);
  static ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref);
  static int verify_callback(gnutls_session_t session);
  static int verify_peer(Connection& self, gnutls_session_t session);
};

// The packets of one flush: queued datagrams first, then stream data.
struct Connection::Writer final : PacketPath {
  // Keeps a copy of the ngtcp2 handle, so a writer must not outlive the flush that made it. flush
  // has already checked that the handle is not null.
  explicit Writer(Connection& connection) : self(connection), conn(connection.native_->conn) {
    ngtcp2_path_storage_zero(&storage);
  }

  std::optional<WrittenPacket> write_packet(std::span<uint8_t> room, uint64_t now) override;
  void send(const OutgoingSend& send) override;
  // ngtcp2 works out from this when pacing lets the next packets go, so it has to follow the
  // packets of a burst.
  void paced(uint64_t now) override { ngtcp2_conn_update_pkt_tx_time(conn, now); }
  uint64_t now() override { return self.now(); }

  // Bytes written, 0 when nothing can go now, negative once the connection failed.
  ngtcp2_ssize write_datagram_packet(std::span<uint8_t> room, ngtcp2_pkt_info& info, uint64_t now);
  ngtcp2_ssize write_stream_packet(std::span<uint8_t> room, ngtcp2_pkt_info& info, uint64_t now);
  StreamState* next_stream_to_send();
  ngtcp2_ssize fail_write(ngtcp2_ssize rc);

  Connection& self;
  ngtcp2_conn* conn;
  ngtcp2_path_storage storage;
};

// The initialisers read options_ and not the moved-from parameter, so options_ must be declared
// before the members that use it. An unset receive buffer gives the incoming queue a size of 0;
// on_recv_datagram then returns before touching that queue.
Connection::Connection(Options options)
    : options_(std::move(options)),
      remote_(options_.remote),
      local_native_(to_native(options_.local)),
      remote_native_(to_native(options_.remote)),
      native_(std::make_unique<Native>()),
      timer_(options_.executor),
      handshake_signal_(options_.executor),
      accept_signal_(options_.executor),
      datagram_signal_(options_.executor),
      outgoing_datagrams_(options_.transport->datagram_send_buffer, DatagramQueue::Oversized::keep),
      incoming_datagrams_(options_.transport->datagram_receive_buffer.value_or(0),
                          DatagramQueue::Oversized::drop),
      read_piece_(read_piece_for(*options_.transport)) {
  // Has to be in place before init_tls gives ref to the session, because verify_callback and
  // ngtcp2's TLS helpers reach this object through it.
  native_->ref.get_conn = &Hooks::get_conn;
  native_->ref.user_data = this;
}

// No task waits on a connection being deleted (waiters hold a handle), so only the peer and
// the endpoint's routes hear of the end.
Connection::~Connection() {
  // A failed connection has already retired its IDs, and one whose creation stopped early has no
  // ngtcp2 handle to close.
  if (closed_ || native_->conn == nullptr) return;
  send_application_close(0, "");
  retire_source_ids();
}

// Deleter of the handles that client and server create. The destructor sends a packet and reports
// IDs, which is work for the executor, so a last handle dropped elsewhere posts the deletion
// there.
void Connection::release(Connection* connection) {
  // Copied: the handler may delete the connection before post returns.
  const asio::any_io_executor executor = connection->executor();
  // A stopped context would not run a posted handler, so the deletion happens in place.
  if (platform::running_on(executor) || platform::context_stopped(executor)) {
    delete connection;
    return;
  }
  // A handler the context destroys unrun still deletes it, so nothing leaks.
  asio::post(executor,
             [owned = std::unique_ptr<Connection>(connection)]() mutable { owned.reset(); });
}

// ngtcp2 counts time in nanoseconds and needs it not to run backwards, hence the monotonic clock.
// Every time passed to ngtcp2 must come from this one clock, or its deadlines would be
// meaningless.
uint64_t Connection::now() const {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   options_.clock->monotonic_now().time_since_epoch())
                                   .count());
}

ngtcp2_callbacks Connection::Hooks::callbacks(bool client) {
  ngtcp2_callbacks cb{};
  // The roles derive their first keys from opposite ends of the Initial packet, so each sets its
  // own callback. Retry packets come only from servers, so only a client handles them.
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
  // The callbacks above are ngtcp2's own crypto helpers; those below update this connection. They
  // run inside ngtcp2 calls, where writing packets is not allowed, so they record state and
  // notify, and leave flushing to the caller.
  cb.rand = &Hooks::on_rand;
  cb.get_new_connection_id = &Hooks::on_new_cid;
  cb.remove_connection_id = &Hooks::on_remove_cid;
  cb.handshake_completed = &Hooks::on_handshake_completed;
  cb.recv_stream_data = &Hooks::on_recv_stream_data;
  cb.acked_stream_data_offset = &Hooks::on_acked;
  cb.stream_open = &Hooks::on_stream_open;
  cb.stream_close = &Hooks::on_stream_close;
  cb.stream_reset = &Hooks::on_stream_reset;
  cb.extend_max_stream_data = &Hooks::on_extend_stream;
  cb.recv_datagram = &Hooks::on_recv_datagram;
  cb.lost_datagram = &Hooks::on_lost_datagram;
  return cb;
}

// Must be called on the executor, since flush asserts it. An early return before
// ngtcp2_conn_client_new destroys a connection without an ngtcp2 handle, which the destructor
// allows for.
Result<std::shared_ptr<Connection>> Connection::client(Options options, const ClientConfig& config,
                                                       std::string_view server_name) {
  // make_shared takes no deleter, and the handle needs release as its deleter so that the
  // connection dies on its executor.
  std::shared_ptr<Connection> self(new Connection(std::move(options)), &Connection::release);
  self->alpn_ = config.alpn;
  self->server_name_ = std::string(server_name);
  self->verifier_ = config.verifier;
  TAVREN_ASSIGN_OR_RETURN(self->native_->credentials, make_credentials());
  // GnuTLS calls this during the handshake, so a refused certificate stops the handshake before it
  // completes.
  gnutls_certificate_set_verify_function(self->native_->credentials.get(), &Hooks::verify_callback);
  // No SNI for an address literal.
  const bool literal = protocol::parse_ip_address(server_name).has_value();
  TAVREN_ASSIGN_OR_RETURN(auto session,
                          make_client_session(self->native_->credentials.get(), config.alpn,
                                              literal ? std::string_view{} : server_name));

  ngtcp2_settings settings;
  ngtcp2_transport_params params;
  fill_settings(*self->options_.transport, self->now(), settings, params);
  // on_rand casts this handle back to the connection, so it must be set before ngtcp2 can draw any
  // randomness.
  settings.rand_ctx.native_handle = self.get();
  // The first destination ID is made up by the client, and the server soon replaces it with its
  // own. Only scid is reported below, because that is the ID the peer's packets will carry.
  TAVREN_ASSIGN_OR_RETURN(const ngtcp2_cid dcid, random_cid(self->options_.random));
  TAVREN_ASSIGN_OR_RETURN(const ngtcp2_cid scid, random_cid(self->options_.random));
  const ngtcp2_path path = path_of(self->local_native_, self->remote_native_);
  const ngtcp2_callbacks cb = Hooks::callbacks(true);
  if (const int rc =
          ngtcp2_conn_client_new(&self->native_->conn, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1,
                                 &cb, &settings, &params, nullptr, self.get());
      rc != 0) {
    return Error(fmt::format("creating the QUIC connection: {}", ngtcp2_strerror(rc)));
  }
  TAVREN_RETURN_IF_ERROR(Hooks::init_tls(*self, std::move(session)));
  // ngtcp2 does not announce the first ID through on_new_cid, so it is reported by hand. This
  // comes before the flush, so that an answer to the first packet already has a route.
  if (self->options_.id_change) self->options_.id_change({scid.data, scid.datalen}, true);
  // Sends the first handshake packet. If this fails, the caller still gets a handle, and handshake
  // returns the error.
  self->flush();
  return self;
}

// Only the header of the first packet is used here. The packet itself must still go through
// receive, or the handshake does not start.
Result<std::shared_ptr<Connection>> Connection::server(Options options, TlsSession session,
                                                       const InitialPacket& first) {
  std::shared_ptr<Connection> self(new Connection(std::move(options)), &Connection::release);
  ngtcp2_settings settings;
  ngtcp2_transport_params params;
  fill_settings(*self->options_.transport, self->now(), settings, params);
  settings.rand_ctx.native_handle = self.get();
  // The client compares this transport parameter with the destination ID it first chose and gives
  // up on a mismatch.
  params.original_dcid = first.header.dcid;
  TAVREN_ASSIGN_OR_RETURN(const ngtcp2_cid scid, random_cid(self->options_.random));
  const ngtcp2_path path = path_of(self->local_native_, self->remote_native_);
  const ngtcp2_callbacks cb = Hooks::callbacks(false);
  // The client's source ID becomes the destination of our packets, and the new scid replaces the
  // destination the client made up.
  if (const int rc = ngtcp2_conn_server_new(&self->native_->conn, &first.header.scid, &scid, &path,
                                            first.header.version, &cb, &settings, &params, nullptr,
                                            self.get());
      rc != 0) {
    return Error(fmt::format("creating the QUIC connection: {}", ngtcp2_strerror(rc)));
  }
  TAVREN_RETURN_IF_ERROR(Hooks::init_tls(*self, std::move(session)));
  if (self->options_.id_change) self->options_.id_change({scid.data, scid.datalen}, true);
  return self;
}

Status Connection::Hooks::init_tls(Connection& self, TlsSession session) {
  auto& native = *self.native_;
  native.session = std::move(session);
  // ngtcp2's GnuTLS helpers expect the session's user pointer to be an ngtcp2_crypto_conn_ref, and
  // verify_callback relies on the same.
  gnutls_session_set_ptr(native.session.get(), &native.ref);
  ngtcp2_conn_set_tls_native_handle(native.conn, native.session.get());
  const auto keep_alive = self.options_.transport->keep_alive;
  // Zero leaves ngtcp2's default alone. The count is taken as milliseconds, so 5000 becomes
  // 5,000,000,000 ns.
  if (keep_alive.count() > 0) {
    ngtcp2_conn_set_keep_alive_timeout(
        native.conn, static_cast<uint64_t>(keep_alive.count()) * NGTCP2_MILLISECONDS);
  }
  return {};
}

// Reads the handle at each call, because ref is filled in the constructor, before the ngtcp2
// connection exists.
ngtcp2_conn* Connection::Hooks::get_conn(ngtcp2_crypto_conn_ref* ref) {
  return static_cast<Connection*>(ref->user_data)->native_->conn;
}

int Connection::Hooks::verify_callback(gnutls_session_t session) {
  auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
  return verify_peer(*static_cast<Connection*>(ref->user_data), session);
}

// GnuTLS can only carry an integer back, so the real reason is left in verify_error_, which
// receive prefers over the bare TLS alert. A missing verifier refuses the server instead of
// skipping the check.
int Connection::Hooks::verify_peer(Connection& self, gnutls_session_t session) {
  if (!self.verifier_) {
    self.verify_error_ = Error("no server certificate verifier");
    return GNUTLS_E_CERTIFICATE_ERROR;
  }
  auto chain = peer_certificates(session);
  if (chain.empty()) {
    self.verify_error_ = Error("the server presented no certificate");
    return GNUTLS_E_CERTIFICATE_ERROR;
  }
  // The first certificate is the server's own and stays in chain; the others are moved out, so
  // only chain.front() may be read afterwards.
  std::vector<trust::Der> intermediates(std::make_move_iterator(chain.begin() + 1),
                                        std::make_move_iterator(chain.end()));
  // For an address literal the name is still passed here, although it was left out of the TLS
  // handshake.
  auto status = self.verifier_(chain.front(), intermediates, self.server_name_);
  if (!status.ok()) {
    self.verify_error_ = std::move(status).error();
    return GNUTLS_E_CERTIFICATE_ERROR;
  }
  return 0;
}

// Sends nothing itself, so a caller that wants the peer told calls send_close first. Only the
// first error is kept and later calls return at once. failure_ is set before any waiter is
// notified, so a woken coroutine finds it and leaves its loop.
void Connection::fail(Error error) {
  if (failure_) return;
  failure_ = std::move(error);
  closed_ = true;
  timer_.cancel();
  for (auto& [id, state] : streams_)
    state->on_connection_failed();
  // Needs the ngtcp2 handle, which stays alive until the destructor even though the connection is
  // closed.
  retire_source_ids();
  handshake_signal_.notify();
  accept_signal_.notify();
  datagram_signal_.notify();
}

void Connection::receive(std::span<const uint8_t> packet, const protocol::SocketAddress& from,
                         uint8_t ecn) {
  assert(platform::running_on(executor()));
  if (closed_) return;
  auto* conn = native_->conn;
  // The path carries the packet's actual sender and not remote_, which lets ngtcp2 notice a peer
  // whose address has changed.
  NativeAddress from_native = to_native(from);
  const ngtcp2_path path = path_of(local_native_, from_native);
  ngtcp2_pkt_info info{};
  // Only the two ECN bits are kept: a traffic class byte of 0xBA becomes 2.
  info.ecn = ecn & NGTCP2_ECN_MASK;
  ++stats_.udp_rx_datagrams;
  // The callbacks in Hooks run inside this call, so stream and handshake state is already updated
  // when it returns, and verify_error_ may have been set.
  const int rc = ngtcp2_conn_read_pkt(conn, &path, &info, packet.data(), packet.size(), now());
  if (rc != 0) {
    // The peer has closed the connection, and QUIC forbids sending anything in the draining state,
    // so no close goes back.
    if (rc == NGTCP2_ERR_DRAINING) {
      fail(closed_by_peer());
      return;
    }
    // Tell the peer why, so that it does not wait for its own timeout.
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    if (rc == NGTCP2_ERR_CRYPTO || verify_error_) {
      ngtcp2_connection_close_error_set_transport_error_tls_alert(
          &ccerr, ngtcp2_conn_get_tls_alert(conn), nullptr, 0);
    } else {
      ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, rc, nullptr, 0);
    }
    Hooks::send_close(*this, ccerr);
    // Checked first because it names the cause. An ALPN mismatch, for instance, reaches this point
    // only as a failed callback.
    if (verify_error_) {
      fail(*verify_error_);
    } else if (rc == NGTCP2_ERR_CRYPTO) {
      fail(Error(fmt::format("TLS handshake failed: alert {}", ngtcp2_conn_get_tls_alert(conn))));
    } else {
      fail(Error(fmt::format("QUIC connection failed: {}", ngtcp2_strerror(rc))));
    }
    return;
  }
  // One flush answers the whole batch the endpoint is delivering.
  if (holding_flush_) {
    flush_held_ = true;
  } else {
    schedule_flush();
  }
}

// Holds back only the flush that receive asks for; other calls still flush or schedule as usual.
// Each hold needs a release_flush, or acknowledgements wait until something else flushes.
void Connection::hold_flush() {
  holding_flush_ = true;
}

void Connection::release_flush() {
  holding_flush_ = false;
  // Ten packets received during a hold lead to one flush, and a hold without packets leads to
  // none. The flag is cleared even when the connection has closed meanwhile.
  if (std::exchange(flush_held_, false) && !closed_) flush();
}

// Requests made before the posted handler runs share one flush. The handler holds a weak pointer,
// so a pending flush does not keep the connection alive.
void Connection::schedule_flush() {
  if (flush_scheduled_) return;
  flush_scheduled_ = true;
  asio::post(options_.executor, [weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      // Cleared before flushing, so that a request made during the flush posts a new one.
      self->flush_scheduled_ = false;
      self->flush();
    }
  });
}

void Connection::Hooks::send_close(Connection& self, const ngtcp2_connection_close_error& ccerr) {
  auto* conn = self.native_->conn;
  // In these periods a close has already been sent or received, and a second one has no use.
  if (ngtcp2_conn_is_in_closing_period(conn) || ngtcp2_conn_is_in_draining_period(conn)) return;
  std::array<uint8_t, kMaxPacket> buffer;
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info info{};
  const auto n = ngtcp2_conn_write_connection_close(conn, &ps.path, &info, buffer.data(),
                                                    buffer.size(), &ccerr, self.now());
  // A close that could not be written is dropped, since the callers end the connection either way.
  // This path goes around Writer, so the packet is not counted in stats_.
  if (n > 0)
    self.options_.transmit(Transmit{
        self.remote_, {buffer.data(), static_cast<size_t>(n)}, static_cast<uint8_t>(info.ecn)});
}

// Asks ngtcp2 for the IDs still in use, so it must run before the handle is deleted.
void Connection::retire_source_ids() {
  if (!options_.id_change) return;
  for (const auto& cid : source_ids())
    options_.id_change(cid, false);
}

void Connection::send_application_close(uint64_t code, std::string_view reason) {
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  ngtcp2_connection_close_error_set_application_error(
      &ccerr, code, reinterpret_cast<const uint8_t*>(reason.data()), reason.size());
  Hooks::send_close(*this, ccerr);
}

void Connection::close(uint64_t code, std::string_view reason) {
  assert(platform::running_on(executor()));
  // A second close, or one after a failure, sends nothing and keeps the first error.
  if (native_->conn == nullptr || closed_) return;
  send_application_close(code, reason);
  fail(Error(fmt::format("connection closed locally: error {}", code)));
}

// The peer is not told and has to wait for its own timeout. The destructor stays silent too,
// because fail sets closed_.
void Connection::abandon() {
  assert(platform::running_on(executor()));
  fail(Error("connection abandoned"));
}

void Connection::refused_by_peer_host() {
  assert(platform::running_on(executor()));
  if (closed_) return;
  // After the handshake the peer has shown that it listens, and such a report carries no proof of
  // where it came from, so it is only logged. Before that it ends the wait in handshake without
  // waiting for a timeout.
  if (handshake_done_) {
    log::debug(log::kQuicTarget,
               "quic: ignoring a report that the peer's host refused a datagram; the "
               "connection stays open",
               {{"peer", protocol::to_string(remote_)}});
    return;
  }
  fail(Error::with(PeerHostRefused{remote_},
                   fmt::format("{} refused the connection: nothing listens on that port",
                               protocol::to_string(remote_))));
}

asio::awaitable<Status> Connection::handshake() {
  assert(platform::running_on(executor()));
  // Keeps the connection alive while the coroutine is suspended, even if the caller drops its
  // handle.
  auto keep = shared_from_this();
  while (!handshake_done_ && !failure_)
    co_await handshake_signal_.wait();
  // A handshake that completed counts as a success even if the connection failed before this
  // coroutine resumed; the next call then reports the failure.
  if (failure_ && !handshake_done_) co_return *failure_;
  co_return Status{};
}

// This is the protocol TLS settled on, while alpn_ is what a client asked for;
// on_handshake_completed compares the two.
std::string Connection::alpn() const {
  return native_->session ? selected_alpn(native_->session.get()) : "";
}

std::string Connection::server_name() const {
  // A client returns the name it was given. server leaves server_name_ empty, so there the name
  // comes from the client's TLS handshake.
  if (!server_name_.empty() || !native_->session) return server_name_;
  std::array<char, 256> name{};
  size_t size = name.size();
  unsigned type = 0;
  // size goes in as the room available and comes back as the length. A DNS name has at most 253
  // characters, so 256 bytes hold it; anything longer fails and gives an empty string.
  if (gnutls_server_name_get(native_->session.get(), name.data(), &size, &type, 0) != 0) return {};
  return std::string(name.data(), size);
}

std::vector<std::vector<uint8_t>> Connection::source_ids() const {
  auto* conn = native_->conn;
  // ngtcp2 fills an array that the caller sizes, so the count is asked first, and the number
  // actually written trims the result.
  std::vector<ngtcp2_cid> ids(ngtcp2_conn_get_num_scid(conn));
  ids.resize(ngtcp2_conn_get_scid(conn, ids.data()));
  std::vector<std::vector<uint8_t>> out;
  for (const auto& cid : ids)
    out.emplace_back(cid.data, cid.data + cid.datalen);
  return out;
}

// Streams.

const std::shared_ptr<StreamState>& Connection::stream_state(int64_t id) {
  // Looking up an unknown ID creates its state. Callbacks that must not bring a finished stream
  // back use find instead. The result refers into the map, so copy it if the entry may be erased.
  auto& state = streams_[id];
  if (!state) state = std::make_shared<StreamState>(id, options_.executor, read_piece_);
  return state;
}

Result<Stream> Connection::open_bidi_stream() {
  assert(platform::running_on(executor()));
  if (failure_) return *failure_;
  int64_t id = -1;
  // Fails at once when the peer's stream limit is used up; it does not wait for a free slot, and
  // the connection stays usable.
  if (const int rc = ngtcp2_conn_open_bidi_stream(native_->conn, &id, nullptr); rc != 0) {
    return Error(fmt::format("opening a stream: {}", ngtcp2_strerror(rc)));
  }
  return Stream(shared_from_this(), stream_state(id));
}

asio::awaitable<Result<Stream>> Connection::accept_bidi_stream() {
  assert(platform::running_on(executor()));
  auto keep = shared_from_this();
  // The condition is checked again after each wake-up, because another waiter may have taken the
  // stream first.
  while (accepted_.empty() && !failure_)
    co_await accept_signal_.wait();
  // Streams accepted before a failure are still handed out, and the error follows once the queue
  // is empty. The loop ends with an empty queue only if failure_ is set, so it can be read here.
  if (accepted_.empty()) co_return *failure_;
  auto state = std::move(accepted_.front());
  accepted_.pop_front();
  co_return Stream(keep, std::move(state));
}

// Received bytes count against both the stream's window and the connection's, so both are
// extended, and the flush tells the peer. Without this call a peer that has filled the window
// stops sending.
void Connection::consumed(int64_t id, size_t count) {
  assert(platform::running_on(executor()));
  if (closed_ || count == 0) return;
  ngtcp2_conn_extend_max_stream_offset(native_->conn, id, count);
  ngtcp2_conn_extend_max_offset(native_->conn, count);
  schedule_flush();
}

// The state stays in streams_ until on_stream_close removes it, so data already queued can still
// go out after the release.
void Connection::release_stream(StreamState& state) {
  if (closed_ || state.closed()) return;
  // Asks the peer to stop sending, with code 0, and discards what has arrived but was not read.
  if (!state.read_ended()) {
    ngtcp2_conn_shutdown_stream_read(native_->conn, state.id(), 0);
    state.drop_received();
  }
  // A write side that has already been finished or shut must not get another end marker.
  if (!state.fin_queued() && !state.write_shut()) state.queue_fin();
  flush();
}

// ngtcp2 only notes that a RESET_STREAM is due. Nothing here flushes, so the frame leaves with the
// next flush.
Status Connection::shutdown_stream_write(int64_t id, uint64_t code) {
  if (const int rc = ngtcp2_conn_shutdown_stream_write(native_->conn, id, code); rc != 0) {
    return Error(fmt::format("resetting a stream: {}", ngtcp2_strerror(rc)));
  }
  return {};
}

// The counterpart for reading: a STOP_SENDING frame is noted and likewise waits for the next
// flush.
Status Connection::shutdown_stream_read(int64_t id, uint64_t code) {
  if (const int rc = ngtcp2_conn_shutdown_stream_read(native_->conn, id, code); rc != 0) {
    return Error(fmt::format("stopping a stream: {}", ngtcp2_strerror(rc)));
  }
  return {};
}

// Datagrams.

std::optional<size_t> Connection::max_datagram_size() const {
  // An unset receive buffer turns datagrams off in both directions, and before the handshake is
  // done the peer's limit is not relied on.
  if (!options_.transport->datagram_receive_buffer || !handshake_done_) return std::nullopt;
  const auto* params = ngtcp2_conn_get_remote_transport_params(native_->conn);
  // A frame too small for its own type and length byte carries nothing.
  if (params == nullptr || params->max_datagram_frame_size <= 4) return std::nullopt;
  // The frame's type and length take a few bytes; the path caps the rest.
  const size_t path = ngtcp2_conn_get_path_max_tx_udp_payload_size(native_->conn);
  // With a path of 1452 bytes and a peer limit of 65535 the result is min(65531, 1388) = 1388.
  // QUIC paths carry at least 1200 bytes, so the subtraction cannot wrap.
  const size_t overhead = 64;
  return std::min<size_t>(params->max_datagram_frame_size - 4, path - overhead);
}

// Success means that the datagram was queued, not that it arrived: QUIC does not retransmit
// datagram frames. The size is checked now, but the path may shrink before the datagram is
// written, which write_datagram_packet handles.
Status Connection::send_datagram(std::span<const uint8_t> bytes) {
  assert(platform::running_on(executor()));
  if (failure_) return *failure_;
  if (!options_.transport->datagram_receive_buffer) return Error("datagrams are turned off");
  const auto limit = max_datagram_size();
  if (!limit) return Error("the peer does not accept datagrams");
  if (bytes.size() > *limit) {
    return Error(fmt::format("datagram too large: {} bytes (max {})", bytes.size(), *limit));
  }
  outgoing_datagrams_.push(bytes);
  // A frame's datagrams come in a burst: one flush sends them together.
  schedule_flush();
  return {};
}

asio::awaitable<Result<std::vector<uint8_t>>> Connection::read_datagram() {
  std::vector<uint8_t> datagram;
  TAVREN_CO_RETURN_IF_ERROR(co_await read_datagram(datagram));
  co_return datagram;
}

// The coroutine holds a reference to the buffer, so it must stay alive until the read completes.
asio::awaitable<Status> Connection::read_datagram(std::vector<uint8_t>& into) {
  assert(platform::running_on(executor()));
  auto keep = shared_from_this();
  while (incoming_datagrams_.empty() && !failure_)
    co_await datagram_signal_.wait();
  // Datagrams received before a failure are still delivered, and the error comes once the queue is
  // empty.
  if (incoming_datagrams_.empty()) co_return *failure_;
  incoming_datagrams_.pop_into(into);
  co_return Status{};
}

// Writing packets.

void Connection::flush() {
  assert(platform::running_on(executor()));
  // in_flush_ makes a nested call, such as one from release_stream during a send, return at once;
  // two writers must not share one ngtcp2 connection.
  if (closed_ || native_->conn == nullptr || in_flush_) return;
  in_flush_ = true;
  auto* conn = native_->conn;
  // A blocked mark lasts for one flush at most, so every stream gets a new try here.
  for (auto& [id, state] : streams_)
    state->set_blocked(false);
  BatchLimits limits;
  limits.path_max = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn);
  limits.max_packet = kMaxPacket;
  // ngtcp2 gives the quantum in bytes and the batch counts packets: 14520 bytes at 1452 per packet
  // make 10. A quantum smaller than one packet still allows one.
  limits.quantum = std::max<size_t>(1, ngtcp2_conn_get_send_quantum(conn) / limits.path_max);
  limits.per_send =
      segments_per_send(options_.max_segments, options_.transport->segmentation_offload,
                        limits.path_max, limits.quantum);
  Writer writer(*this);
  const bool open = batcher_.flush(writer, limits);
  in_flush_ = false;
  // After a failure the timer stays unarmed, since fail has just cancelled it.
  if (open) arm_timer();
}

void Connection::Writer::send(const OutgoingSend& send) {
  self.options_.transmit(Transmit{self.remote_, send.contents, send.ecn, send.segment_size});
  // One send can carry several packets of segment_size, so ten packets handed over together add 1
  // here and 10 to udp_tx_datagrams.
  ++self.stats_.udp_tx_sends;
  self.stats_.udp_tx_datagrams += send.count;
}

Error Connection::closed_by_peer() const {
  ngtcp2_connection_close_error received{};
  ngtcp2_conn_get_connection_close_error(native_->conn, &received);
  return peer_closed_error(peer_close_of(received), handshake_done_);
}

// Returns -1 whatever the code was; write_packet turns it into an empty optional, which ends the
// flush.
ngtcp2_ssize Connection::Writer::fail_write(ngtcp2_ssize rc) {
  if (rc == NGTCP2_ERR_DRAINING || rc == NGTCP2_ERR_CLOSING) {
    self.fail(self.closed_by_peer());
  } else {
    self.fail(
        Error(fmt::format("QUIC connection failed: {}", ngtcp2_strerror(static_cast<int>(rc)))));
  }
  return -1;
}

std::optional<WrittenPacket> Connection::Writer::write_packet(std::span<uint8_t> room,
                                                              uint64_t now) {
  ngtcp2_pkt_info info{};
  auto n = write_datagram_packet(room, info, now);
  // Runs only when no datagram packet was written. It is needed even without stream data, as
  // acknowledgements and handshake packets also leave this way. A size of 0 tells the batcher that
  // nothing more can go now.
  if (n == 0) n = write_stream_packet(room, info, now);
  if (n < 0) return std::nullopt;
  return WrittenPacket{static_cast<size_t>(n), static_cast<uint8_t>(info.ecn)};
}

ngtcp2_ssize Connection::Writer::write_datagram_packet(std::span<uint8_t> room,
                                                       ngtcp2_pkt_info& info, uint64_t now) {
  auto& queue = self.outgoing_datagrams_;
  // Datagrams queued earlier wait until the handshake is done.
  while (!queue.empty() && self.handshake_done_) {
    const auto& front = queue.front();
    ngtcp2_vec vec{const_cast<uint8_t*>(front.data()), front.size()};
    int accepted = 0;
    const auto n =
        ngtcp2_conn_writev_datagram(conn, &storage.path, &info, room.data(), room.size(), &accepted,
                                    NGTCP2_WRITE_DATAGRAM_FLAG_NONE, 0, &vec, 1, now);
    if (n < 0) {
      if (n == NGTCP2_ERR_INVALID_ARGUMENT) {
        // Larger than the path takes: it can never go out.
        queue.drop_front();
        continue;
      }
      return fail_write(n);
    }
    // ngtcp2 may fill the packet with other frames, such as acknowledgements, and leave the
    // datagram out. It then stays at the front for the next packet.
    if (accepted) {
      queue.pop();
      ++self.stats_.datagram_frames_tx;
    }
    return n;
  }
  return 0;
}

ngtcp2_ssize Connection::Writer::write_stream_packet(std::span<uint8_t> room, ngtcp2_pkt_info& info,
                                                     uint64_t now) {
  // Each turn offers one stream to the packet being built. With the MORE flag ngtcp2 answers
  // WRITE_MORE while there is room, and the next turn adds another stream; the turn without a
  // stream, id -1, completes the packet. room must stay the same until then. Each continue has
  // first recorded progress, a block or a shut write side, and the loop relies on can_send
  // reflecting that.
  for (;;) {
    StreamState* pick = next_stream_to_send();
    std::array<ngtcp2_vec, kMaxPiecesPerWrite> vecs{};
    size_t vec_count = 0;
    uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_NONE;
    int64_t id = -1;
    if (pick != nullptr) {
      id = pick->id();
      StreamState::Pieces pieces;
      vec_count = pick->unsent(pieces);
      for (size_t i = 0; i < vec_count; ++i)
        vecs[i] = {const_cast<uint8_t*>(pieces[i].data()), pieces[i].size()};
      flags |= NGTCP2_WRITE_STREAM_FLAG_MORE;
      if (pick->fin_with_unsent()) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    }
    ngtcp2_ssize written = -1;
    const auto n = ngtcp2_conn_writev_stream(conn, &storage.path, &info, room.data(), room.size(),
                                             &written, flags, id, vecs.data(), vec_count, now);
    // written stays -1 when ngtcp2 took nothing from the stream. 0 is a real result, an end marker
    // without bytes, and must be recorded too. This comes before the checks below, because
    // WRITE_MORE also means that data was taken.
    if (pick != nullptr && written >= 0) pick->on_written(static_cast<uint64_t>(written));
    if (n == NGTCP2_ERR_WRITE_MORE) continue;
    if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
      // The peer's window for this stream is used up. The mark keeps it from being picked again
      // until on_extend_stream or the next flush clears it. This error needs a stream, so pick is
      // not null.
      pick->set_blocked(true);
      continue;
    }
    if (n == NGTCP2_ERR_STREAM_SHUT_WR || n == NGTCP2_ERR_STREAM_NOT_FOUND) {
      // The peer asked us to stop; what is queued can never go out.
      pick->on_write_shut();
      continue;
    }
    if (n < 0) return fail_write(n);
    return n;
  }
}

// The pending stream of the highest priority; the oldest among equals. A background stream
// (below the default priority) sends only while little is in flight: whatever is in flight
// queues ahead of a packet sent later, and an urgent stream's next write must not find a
// congestion window's worth of bulk ahead of it.
StreamState* Connection::Writer::next_stream_to_send() {
  StreamState* pick = nullptr;
  // Looked up at most once per call, and only when a background stream is a candidate. The next
  // call looks again, because packets written since then count as in flight.
  std::optional<bool> background_room;
  for (auto& [id, state] : self.streams_) {
    if (!state->can_send()) continue;
    // Only a strictly higher priority replaces the pick: of the priorities 0, 1, 1 the first
    // stream with 1 wins.
    if (pick != nullptr && state->priority() <= pick->priority()) continue;
    if (state->priority() < 0) {
      if (!background_room) {
        ngtcp2_conn_stat stat{};
        ngtcp2_conn_get_conn_stat(conn, &stat);
        // The packet about to be written is not counted, so the limit can be passed by one packet:
        // with 32767 bytes in flight another still goes.
        background_room = stat.bytes_in_flight < kBackgroundInFlight;
      }
      if (!*background_room) continue;
    }
    pick = state.get();
  }
  return pick;
}

ConnectionStats Connection::stats() const {
  assert(platform::running_on(executor()));
  ConnectionStats stats = stats_;
  auto* conn = native_->conn;
  if (conn == nullptr) return stats;
  ngtcp2_conn_stat stat{};
  ngtcp2_conn_get_conn_stat(conn, &stat);
  stats.rtt = std::chrono::nanoseconds(stat.smoothed_rtt);
  // Each packet leaves as a datagram of its own: ngtcp2 coalesces within one.
  stats.packets_sent = stats.udp_tx_datagrams;
  // packets_lost already holds lost datagram frames. With 2 of those, 3 losses on closed streams
  // and 4 on open ones, the result is 9.
  stats.packets_lost += lost_on_closed_streams_;
  for (const auto& [id, state] : streams_)
    stats.packets_lost += ngtcp2_conn_get_stream_loss_count(conn, id);
  return stats;
}

void Connection::arm_timer() {
  const uint64_t expiry = ngtcp2_conn_get_expiry(native_->conn);
  // ngtcp2 uses this value for no deadline at all.
  if (expiry == UINT64_MAX) return;
  // Re-arming costs a system call; a timer that fires early only finds nothing due.
  if (timer_armed_ && expiry >= armed_expiry_) return;
  timer_armed_ = true;
  armed_expiry_ = expiry;
  const uint64_t current = now();
  // A deadline already past gives a delay of 0, where the unsigned subtraction would wrap to a
  // huge one.
  const auto delay = std::chrono::nanoseconds(expiry > current ? expiry - current : 0);
  // Setting a new time cancels the pending wait; its handler then gets an error code and returns
  // without touching timer_armed_.
  timer_.expires_after(delay);
  timer_.async_wait([weak = weak_from_this()](std::error_code ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->on_timer();
  });
}

void Connection::on_timer() {
  assert(platform::running_on(executor()));
  // Cleared first, or arm_timer would take the expired timer for a running one and leave it alone.
  timer_armed_ = false;
  if (closed_) return;
  // ngtcp2 only updates its loss and acknowledgement state here; the packets that become due are
  // written by the flush below.
  const int rc = ngtcp2_conn_handle_expiry(native_->conn, now());
  if (rc != 0) {
    // Neither timeout sends a close; the waiters get the error and the peer is left to its own
    // timer.
    const bool timed_out = rc == NGTCP2_ERR_IDLE_CLOSE || rc == NGTCP2_ERR_HANDSHAKE_TIMEOUT;
    fail(Error(timed_out ? "connection timed out"
                         : fmt::format("QUIC connection failed: {}", ngtcp2_strerror(rc))));
    return;
  }
  flush();
}

// ngtcp2's callbacks.

int Connection::Hooks::on_handshake_completed(ngtcp2_conn*, void* self) {
  auto& conn = *static_cast<Connection*>(self);
  // alpn_ is empty on a server, so only a client checks. The failure code makes
  // ngtcp2_conn_read_pkt return an error, and receive then reports verify_error_.
  if (!conn.alpn_.empty() && conn.alpn() != conn.alpn_) {
    conn.verify_error_ = Error("peer doesn't support any known protocol");
    return NGTCP2_ERR_CALLBACK_FAILURE;
  }
  conn.handshake_done_ = true;
  conn.handshake_signal_.notify();
  return 0;
}

int Connection::Hooks::on_recv_stream_data(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t,
                                           const uint8_t* data, size_t size, void* self, void*) {
  auto& conn = *static_cast<Connection*>(self);
  // The windows are not extended here. Credit returns only through consumed, so a reader that
  // falls behind slows the peer down.
  conn.stream_state(id)->on_data({data, size}, (flags & NGTCP2_STREAM_DATA_FLAG_FIN) != 0);
  return 0;
}

int Connection::Hooks::on_acked(ngtcp2_conn*, int64_t id, uint64_t offset, uint64_t size,
                                void* self, void*) {
  auto& conn = *static_cast<Connection*>(self);
  auto it = conn.streams_.find(id);
  // ngtcp2 reports acknowledged data in order, so the end of this range covers all before it:
  // offset 1000 and size 500 mean that the first 1500 bytes have arrived.
  if (it != conn.streams_.end()) it->second->on_acked(offset + size);
  return 0;
}

int Connection::Hooks::on_stream_open(ngtcp2_conn*, int64_t id, void* self) {
  auto& conn = *static_cast<Connection*>(self);
  // ngtcp2 calls this for streams the peer opens, so those from open_bidi_stream do not enter
  // accepted_.
  if (ngtcp2_is_bidi_stream(id)) {
    conn.accepted_.push_back(conn.stream_state(id));
    conn.accept_signal_.notify();
  }
  return 0;
}

int Connection::Hooks::on_stream_close(ngtcp2_conn*, uint32_t, int64_t id, uint64_t, void* self,
                                       void*) {
  auto& conn = *static_cast<Connection*>(self);
  auto it = conn.streams_.find(id);
  if (it == conn.streams_.end()) return 0;
  it->second->on_closed();
  // Moves the stream's losses to the running total, so that stats does not drop when the stream
  // disappears. ngtcp2 still knows the stream during this callback.
  conn.lost_on_closed_streams_ += ngtcp2_conn_get_stream_loss_count(conn.native_->conn, id);
  // Drops only the map's reference; a Stream that shares the state can still read what it holds.
  conn.streams_.erase(it);
  return 0;
}

int Connection::Hooks::on_stream_reset(ngtcp2_conn*, int64_t id, uint64_t, uint64_t code,
                                       void* self, void*) {
  static_cast<Connection*>(self)->stream_state(id)->on_reset(code);
  return 0;
}

int Connection::Hooks::on_extend_stream(ngtcp2_conn*, int64_t id, uint64_t, void* self, void*) {
  auto& conn = *static_cast<Connection*>(self);
  // No flush is needed here, because the packet that raised the limit came through receive, which
  // arranges one.
  if (auto it = conn.streams_.find(id); it != conn.streams_.end()) it->second->set_blocked(false);
  return 0;
}

int Connection::Hooks::on_recv_datagram(ngtcp2_conn*, uint32_t, const uint8_t* data, size_t size,
                                        void* self) {
  auto& conn = *static_cast<Connection*>(self);
  if (!conn.options_.transport->datagram_receive_buffer) return 0;
  // A datagram the queue refuses is dropped without being counted. The result is still 0, since an
  // error from a callback would end the whole connection.
  if (!conn.incoming_datagrams_.push({data, size})) return 0;
  ++conn.stats_.datagram_frames_rx;
  conn.datagram_signal_.notify();
  return 0;
}

int Connection::Hooks::on_lost_datagram(ngtcp2_conn*, uint64_t, void* self) {
  // Counting is all that happens, as a lost datagram is not sent again.
  ++static_cast<Connection*>(self)->stats_.packets_lost;
  return 0;
}

int Connection::Hooks::on_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t size,
                                  void* self) {
  auto& conn = *static_cast<Connection*>(self);
  cid->datalen = size;
  const RandomSource random = conn.options_.random;
  // Both buffers belong to ngtcp2 and must be completely filled. If either draw fails, the
  // callback fails, so that no predictable ID or reset token is used.
  if (!random(RandomUse::nonce, {cid->data, size}).ok() ||
      !random(RandomUse::nonce, {token, NGTCP2_STATELESS_RESET_TOKENLEN}).ok()) {
    return NGTCP2_ERR_CALLBACK_FAILURE;
  }
  // Reported before ngtcp2 can tell the peer about the ID, so packets that carry it already have a
  // route.
  if (conn.options_.id_change) conn.options_.id_change({cid->data, cid->datalen}, true);
  return 0;
}

int Connection::Hooks::on_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* self) {
  auto& conn = *static_cast<Connection*>(self);
  // Withdraws a route added by on_new_cid or at creation. IDs still in use at the end go through
  // retire_source_ids instead.
  if (conn.options_.id_change) conn.options_.id_change({cid->data, cid->datalen}, false);
  return 0;
}

// ngtcp2 cannot hear of a failure here, and without randomness nothing the connection
// protects can be trusted.
void Connection::Hooks::on_rand(uint8_t* dest, size_t size, const ngtcp2_rand_ctx* ctx) {
  const auto& conn = *static_cast<const Connection*>(ctx->native_handle);
  // Drawn as secret, unlike the connection IDs, which travel in the open and are drawn as nonce.
  if (auto status = conn.options_.random(RandomUse::secret, {dest, size}); !status.ok()) {
    std::fprintf(stderr, "%s\n", status.error().full().c_str());
    std::abort();
  }
}

}  // namespace tavren::quic
