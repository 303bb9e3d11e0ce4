#include "quic/endpoint.hpp"

#include <algorithm>
#include <cassert>
#include <typeinfo>
#include <vector>

#include <ngtcp2/ngtcp2.h>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "quic/native/initial_packet.hpp"
#include "quic/on_strand.hpp"
#include "quic/udp_io.hpp"

namespace tavren::quic {
namespace {

constexpr size_t kShortHeaderCidLength = 16;
// With receive offload one message holds up to 64 datagrams, 64 KiB in all, so a few
// messages a call suffice. Without it a message is one datagram, and no QUIC peer sends
// more than 2 KiB in one: a larger datagram is cut short and lost, which path MTU discovery
// reads as too large a probe.
constexpr size_t kCoalescedSlot = 65'536;
constexpr size_t kCoalescedSlots = 4;
constexpr size_t kDatagramSlot = 2'048;
constexpr size_t kDatagramSlots = 64;
constexpr std::chrono::milliseconds kFullBufferWait{2};
// Room for a few pacing quanta of full-sized packets while the socket drains.
constexpr size_t kBacklogBytes = 1 << 20;
// A turn takes this many messages at most, then lets the readers run.
constexpr size_t kMessagesPerTurn = 64;

Endpoint::ConnectionIdKey key_of(std::span<const uint8_t> cid) {
  Endpoint::ConnectionIdKey key{};
  key.length = static_cast<uint8_t>(std::min(cid.size(), key.bytes.size()));
  std::copy_n(cid.begin(), key.length, key.bytes.begin());
  return key;
}

// A strand given stays the endpoint's own, so whoever opened the endpoint on it shares its
// order; any other executor gets a strand of its own.
Endpoint::Strand strand_for(const asio::any_io_executor& executor) {
  // Asio's target() casts without checking the type.
  if (executor.target_type() == typeid(Endpoint::Strand))
    return *executor.target<Endpoint::Strand>();
  return asio::make_strand(executor);
}

}  // namespace

std::shared_ptr<Endpoint> Endpoint::open(const asio::any_io_executor& executor, UdpSocket socket,
                                         SharedClientConfig default_config) {
  std::shared_ptr<Endpoint> endpoint(
      new Endpoint(executor, std::move(socket), std::move(default_config)));
  endpoint->start_receiving();
  return endpoint;
}

Endpoint::Endpoint(const asio::any_io_executor& executor, UdpSocket socket,
                   SharedClientConfig config)
    : strand_(strand_for(executor)),
      socket_(std::move(socket)),
      watcher_(strand_, socket_),
      default_config_(std::move(config)),
      backlog_(kBacklogBytes),
      give_up_(strand_) {
  if (auto local = socket_.local_address()) local_ = *local;
}

Endpoint::~Endpoint() = default;

void Endpoint::stop() {
  stopped_ = true;
  watcher_.cancel();
}

void Endpoint::start_receiving() {
  if (stopped_) return;
  watcher_.wait_readable([weak = weak_from_this()](std::error_code ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->drain_and_continue();
  });
}

void Endpoint::drain_and_continue() {
  // A wait that completed just before stop() still runs its handler.
  if (stopped_) return;
  if (!drain_socket()) return start_receiving();
  // More may be waiting: a peer that sends faster than we drain must not starve the
  // readers, so their handlers run before the next turn.
  asio::post(strand_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->drain_and_continue();
  });
}

std::unique_ptr<ReceiveBatch> Endpoint::make_receive_batch() const {
  const auto& offloads = socket_.offloads();
  if (offloads && offloads->gro_segments > 1) {
    return std::make_unique<ReceiveBatch>(kCoalescedSlots, kCoalescedSlot);
  }
  return std::make_unique<ReceiveBatch>(kDatagramSlots, kDatagramSlot);
}

bool Endpoint::drain_socket() {
  if (!batch_) batch_ = make_receive_batch();
  ReceiveBatch& batch = *batch_;
  for (size_t taken = 0; taken < kMessagesPerTurn;) {
    auto received = try_receive_batch(socket_, batch);
    if (!received.ok()) {
      if (!is_refused_by_peer_host(received.error())) return false;
      // The report took the receive's place; what arrived after it is still there.
      peer_host_refused();
      return true;
    }
    if (*received == 0) return false;
    taken += *received;
    // The connection of the last datagram serves the next one with the same id, so a
    // batch looks its route up once.
    Delivery delivery;
    for (size_t i = 0; i < batch.count(); ++i) {
      const Received& got = batch.received(i);
      const auto contents = batch.contents(i);
      const size_t step = got.segment_size == 0 ? got.length : got.segment_size;
      for (size_t offset = 0; offset < got.length && step > 0; offset += step) {
        const size_t size = std::min(step, got.length - offset);
        dispatch(contents.subspan(offset, size), got.from, got.ecn, delivery);
      }
    }
    if (delivery.connection) delivery.connection->release_flush();
    if (*received < batch.capacity()) return false;
  }
  return true;
}

void Endpoint::dispatch(std::span<const uint8_t> datagram, const protocol::SocketAddress& from,
                        uint8_t ecn, Delivery& delivery) {
  if (diverter_ && diverter_(datagram, from)) return;
  ngtcp2_version_cid ids{};
  const int rc =
      ngtcp2_pkt_decode_version_cid(&ids, datagram.data(), datagram.size(), kShortHeaderCidLength);
  if (rc != 0) return;
  const ConnectionIdKey key = key_of({ids.dcid, ids.dcidlen});
  if (delivery.connection && delivery.routes == routes_version_ && delivery.key == key) {
    return delivery.connection->receive(datagram, from, ecn);
  }
  if (auto it = routes_.find(key); it != routes_.end()) {
    if (auto connection = it->second.lock()) {
      // Counted once per system call while the call's datagrams go to one connection.
      if (connection != delivery.connection) {
        connection->count_receive_call();
        if (delivery.connection) delivery.connection->release_flush();
        connection->hold_flush();
      }
      delivery = Delivery{std::move(connection), key, routes_version_};
      return delivery.connection->receive(datagram, from, ecn);
    }
    routes_.erase(it);
    ++routes_version_;
  }
  if (!acceptor_) return;
  InitialPacket first;
  if (ngtcp2_accept(&first.header, datagram.data(), datagram.size()) != 0) return;
  auto pending = std::make_shared<std::weak_ptr<Connection>>();
  auto made = acceptor_(first, connection_options(from, pending));
  if (!made.ok()) return;
  auto connection = *made;
  *pending = connection;
  route({first.header.dcid.data, first.header.dcid.datalen}, connection, true);
  for (const auto& cid : connection->source_ids())
    route(cid, connection, true);
  connection->count_receive_call();
  connection->receive(datagram, from, ecn);
}

Connection::Options Endpoint::connection_options(const protocol::SocketAddress& remote,
                                                 const PendingConnection& pending) {
  Connection::Options options;
  options.executor = strand_;
  options.local = local_;
  options.remote = remote;
  options.transport = default_config_ ? default_config_->transport : nullptr;
  // The connection keeps its endpoint alive through its way of sending.
  options.transmit = [self = shared_from_this()](const Transmit& transmit) {
    self->transmit(transmit);
  };
  const auto& offloads = socket_.offloads();
  options.max_segments = offloads && !send_offload_failed_ ? offloads->gso_segments : 1;
  // The routes learn the connection's ids as it makes them; the handle comes later.
  options.id_change = [weak = weak_from_this(), pending](std::span<const uint8_t> cid, bool added) {
    if (auto self = weak.lock()) self->route(cid, *pending, added);
  };
  return options;
}

void Endpoint::route(std::span<const uint8_t> cid, const std::weak_ptr<Connection>& connection,
                     bool added) {
  if (added) {
    routes_[key_of(cid)] = connection;
  } else {
    routes_.erase(key_of(cid));
  }
  ++routes_version_;
}

Status Endpoint::send_datagram(const protocol::SocketAddress& to,
                               std::span<const uint8_t> bytes) const {
  return try_send(socket_, Transmit{to, bytes});
}

// QUIC recovers lost packets, so a failed send is dropped; but a full socket buffer gets a
// moment to drain first, since a dropped send can hold dozens of packets. Meanwhile what
// the connections send queues behind it, and the strand serves everything else.
void Endpoint::transmit(const Transmit& transmit) {
  if (backlog_.empty() && send_now(transmit)) return;
  if (!backlog_.push(transmit)) return;
  wait_for_room();
}

bool Endpoint::send_now(const Transmit& transmit) {
  if (send_offload_failed_ && transmit.segment_size > 0) {
    send_each_segment(transmit);
    return true;
  }
  auto sent = try_send(socket_, transmit);
  if (sent.ok()) return true;
  if (is_would_block(sent.error())) return false;
  if (is_refused_by_peer_host(sent.error())) {
    peer_host_refused();
    return true;
  }
  if (transmit.segment_size == 0) return true;
  // Some devices refuse segmented sends: from now on each packet goes on its own.
  send_offload_failed_ = true;
  send_each_segment(transmit);
  return true;
}

void Endpoint::wait_for_room() {
  if (!give_up_armed_) arm_give_up();
  if (waiting_for_room_) return;
  waiting_for_room_ = true;
  watcher_.wait_writable([weak = weak_from_this()](std::error_code ec) {
    auto self = weak.lock();
    if (!self) return;
    self->waiting_for_room_ = false;
    // stop() cancels every wait on the socket; sending goes on.
    if (ec && self->backlog_.empty()) return;
    self->send_backlog();
  });
}

// A socket that stays full for the whole wait loses what waits for it.
void Endpoint::arm_give_up() {
  give_up_armed_ = true;
  give_up_.expires_after(kFullBufferWait);
  give_up_.async_wait([weak = weak_from_this()](std::error_code ec) {
    if (ec) return;
    if (auto self = weak.lock()) {
      self->give_up_armed_ = false;
      self->backlog_.clear();
    }
  });
}

void Endpoint::send_backlog() {
  bool progressed = false;
  while (!backlog_.empty() && send_now(backlog_.front())) {
    backlog_.pop();
    progressed = true;
  }
  if (backlog_.empty()) {
    give_up_armed_ = false;
    give_up_.cancel();
    return;
  }
  // The socket drains: what is left gets a full wait of its own.
  if (progressed) arm_give_up();
  wait_for_room();
}

void Endpoint::send_each_segment(const Transmit& transmit) {
  for (size_t offset = 0; offset < transmit.contents.size(); offset += transmit.segment_size) {
    const size_t size = std::min(transmit.segment_size, transmit.contents.size() - offset);
    const Status sent = try_send(
        socket_, Transmit{transmit.to, transmit.contents.subspan(offset, size), transmit.ecn});
    if (!sent.ok() && is_refused_by_peer_host(sent.error())) peer_host_refused();
  }
}

// A socket that serves one peer is connected to it, so that the kernel tells of a datagram
// refused there; a socket that serves several cannot be.
void Endpoint::tie_to_peer(const protocol::SocketAddress& to) {
  if (acceptor_ || diverter_ || untied_) return;
  if (!peer_) {
    peer_ = to;
    if (!socket_.connect_to(to).ok()) untied_ = true;
    return;
  }
  if (*peer_ == to) return;
  untied_ = true;
  (void)socket_.disconnect();
}

// Told after the send or receive that heard it, so that no connection is failed from inside
// its own packet path; every connection on the socket goes to its one peer.
void Endpoint::peer_host_refused() {
  asio::post(strand_, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    std::vector<std::shared_ptr<Connection>> connections;
    for (const auto& [key, route] : self->routes_) {
      auto connection = route.lock();
      if (connection &&
          std::find(connections.begin(), connections.end(), connection) == connections.end()) {
        connections.push_back(std::move(connection));
      }
    }
    for (const auto& connection : connections)
      connection->refused_by_peer_host();
  });
}

Result<std::shared_ptr<Connection>> Endpoint::start_connection(protocol::SocketAddress to,
                                                               std::string server_name,
                                                               SharedClientConfig config) {
  assert(strand_.running_in_this_thread());
  if (!config) config = default_config_;
  if (!config) return Error("no client configuration for the connection");
  tie_to_peer(to);
  auto pending = std::make_shared<std::weak_ptr<Connection>>();
  auto options = connection_options(to, pending);
  options.transport = config->transport;
  TAVREN_ASSIGN_OR_RETURN(auto connection,
                          Connection::client(std::move(options), *config, server_name));
  *pending = connection;
  for (const auto& cid : connection->source_ids())
    route(cid, connection, true);
  return connection;
}

asio::awaitable<Result<std::shared_ptr<Connection>>> Endpoint::connect(protocol::SocketAddress to,
                                                                       std::string server_name,
                                                                       SharedClientConfig config) {
  auto connecting = connect_here(to, std::move(server_name), std::move(config));
  if (strand_.running_in_this_thread()) co_return co_await std::move(connecting);
  co_return co_await on_strand(strand_, std::move(connecting));
}

// On the strand: a connection whose handshake fails is released here too.
asio::awaitable<Result<std::shared_ptr<Connection>>> Endpoint::connect_here(
    protocol::SocketAddress to, std::string server_name, SharedClientConfig config) {
  auto keep = shared_from_this();
  TAVREN_CO_ASSIGN_OR_RETURN(auto connection,
                             start_connection(to, std::move(server_name), std::move(config)));
  TAVREN_CO_RETURN_IF_ERROR(co_await connection->handshake());
  co_return connection;
}

}  // namespace tavren::quic
