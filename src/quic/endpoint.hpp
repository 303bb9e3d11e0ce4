#pragma once

#include <array>
#include <compare>
#include <cstdint>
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
#include <asio/strand.hpp>

#include "platform/error.hpp"
#include "protocol/net_address.hpp"
#include "quic/client_config.hpp"
#include "quic/connection.hpp"
#include "quic/send_backlog.hpp"
#include "quic/socket_watcher.hpp"
#include "quic/udp_io.hpp"
#include "quic/udp_socket.hpp"

namespace tavren::quic {

// A QUIC endpoint over one UDP socket: every connection on it runs on the endpoint's
// strand, and arriving packets find their connection by destination connection id.
// Connections keep their endpoint alive; the endpoint only watches its connections.
class Endpoint : public std::enable_shared_from_this<Endpoint> {
 public:
  using Strand = asio::strand<asio::any_io_executor>;
  // Takes a datagram that is not QUIC; true when it was taken.
  using Diverter =
      std::function<bool(std::span<const uint8_t> datagram, const protocol::SocketAddress& from)>;
  // Makes the server connection for a client's first Initial packet (test peers only).
  using Acceptor = std::function<Result<std::shared_ptr<Connection>>(const InitialPacket& first,
                                                                     Connection::Options options)>;

  // A connection id as a route key, held without allocating (QUIC ids are at most 20 bytes).
  struct ConnectionIdKey {
    std::array<uint8_t, 20> bytes{};
    uint8_t length = 0;
    friend auto operator<=>(const ConnectionIdKey&, const ConnectionIdKey&) = default;
  };

  static std::shared_ptr<Endpoint> open(const asio::any_io_executor& executor, UdpSocket socket,
                                        SharedClientConfig default_config);

  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;
  ~Endpoint();

  const Strand& strand() const { return strand_; }
  const UdpSocket& socket() const { return socket_; }
  Result<protocol::SocketAddress> local_address() const { return socket_.local_address(); }

  // Starts a connection without waiting for its handshake. Must run on the endpoint's strand.
  Result<std::shared_ptr<Connection>> start_connection(protocol::SocketAddress to,
                                                       std::string server_name,
                                                       SharedClientConfig config = nullptr);
  // Connects and waits for the handshake, on the endpoint's strand; the caller resumes on its
  // own executor.
  asio::awaitable<Result<std::shared_ptr<Connection>>> connect(protocol::SocketAddress to,
                                                               std::string server_name,
                                                               SharedClientConfig config = nullptr);

  void set_acceptor(Acceptor acceptor) { acceptor_ = std::move(acceptor); }
  void set_diverter(Diverter diverter) { diverter_ = std::move(diverter); }

  // Sends one datagram from the endpoint's socket.
  Status send_datagram(const protocol::SocketAddress& to, std::span<const uint8_t> bytes) const;

  // Stops receiving; connections still open stop hearing from their peers.
  void stop();

 private:
  Endpoint(const asio::any_io_executor& executor, UdpSocket socket, SharedClientConfig config);

  // The connection the last datagram of a receive went to, while the routes are unchanged.
  struct Delivery {
    std::shared_ptr<Connection> connection;
    ConnectionIdKey key;
    uint64_t routes = 0;
  };

  void start_receiving();
  std::unique_ptr<ReceiveBatch> make_receive_batch() const;
  // Reads a bounded number of messages; true when the socket may hold more.
  bool drain_socket();
  void drain_and_continue();
  void dispatch(std::span<const uint8_t> datagram, const protocol::SocketAddress& from, uint8_t ecn,
                Delivery& delivery);
  void transmit(const Transmit& transmit);
  // False when the socket buffer is full; any other failure drops the packets.
  bool send_now(const Transmit& transmit);
  void send_each_segment(const Transmit& transmit);
  void tie_to_peer(const protocol::SocketAddress& to);
  void peer_host_refused();
  void wait_for_room();
  void arm_give_up();
  void send_backlog();
  using PendingConnection = std::shared_ptr<std::weak_ptr<Connection>>;
  Connection::Options connection_options(const protocol::SocketAddress& remote,
                                         const PendingConnection& pending);
  void route(std::span<const uint8_t> cid, const std::weak_ptr<Connection>& connection, bool added);
  asio::awaitable<Result<std::shared_ptr<Connection>>> connect_here(protocol::SocketAddress to,
                                                                    std::string server_name,
                                                                    SharedClientConfig config);

  Strand strand_;
  UdpSocket socket_;
  protocol::SocketAddress local_;
  SocketWatcher watcher_;
  SharedClientConfig default_config_;
  std::map<ConnectionIdKey, std::weak_ptr<Connection>> routes_;
  Acceptor acceptor_;
  Diverter diverter_;
  std::unique_ptr<ReceiveBatch> batch_;  // made at the first receive
  uint64_t routes_version_ = 0;          // changes with every route added or removed
  bool stopped_ = false;
  bool send_offload_failed_ = false;
  SendBacklog backlog_;
  asio::steady_timer give_up_;
  bool waiting_for_room_ = false;
  bool give_up_armed_ = false;
  // The one peer the socket is connected to; untied for good once a second peer comes.
  std::optional<protocol::SocketAddress> peer_;
  bool untied_ = false;
};

using SharedEndpoint = std::shared_ptr<Endpoint>;

}  // namespace tavren::quic
