#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/error.hpp"
#include "protocol/identifiers.hpp"
#include "protocol/net_address.hpp"

namespace tavren::protocol {

enum class RelayRole : uint8_t { Host = 0, Client = 1 };

// Joins a session on the relay.
struct RelayHello {
  SessionId session;
  std::string token;
  RelayRole role = RelayRole::Client;
};

// Sets up forwarding for a session.
struct RelayAllocate {
  SessionId session;
  std::string token;
  std::uint64_t ttl_ms = 0;
  std::optional<IpAddress> client_ip;  // none: any
  std::optional<IpAddress> host_ip;    // none: any
  std::string secret;
};

struct RelayStatsRequest {
  std::string secret;
};

// A request to the relay. The viewer sends only `Hello` as `Client`.
struct RelayRequest {
  using Hello = RelayHello;
  using Allocate = RelayAllocate;
  using Stats = RelayStatsRequest;

  std::variant<Hello, Allocate, Stats> value;
};

struct RelayRuntimeStats {
  std::uint64_t active_sessions = 0;
  std::uint64_t total_sessions = 0;
  std::uint64_t bytes_forwarded = 0;
  std::uint64_t dgrams_forwarded = 0;
  std::uint64_t dgrams_dropped = 0;
  std::uint64_t dgram_queue_peak = 0;
  std::uint64_t dgram_queue_depth = 0;

  friend bool operator==(const RelayRuntimeStats&, const RelayRuntimeStats&) = default;
};

struct RelayReady {
  bool datagrams = false;
  std::optional<SocketAddress> reflexive;  // where the relay sees this peer
  std::optional<std::uint16_t> stun_port;  // the relay's STUN port

  friend bool operator==(const RelayReady&, const RelayReady&) = default;
};

struct RelayRejection {
  std::string reason;  // carried unchanged

  friend bool operator==(const RelayRejection&, const RelayRejection&) = default;
};

struct RelayStatsReply {
  RelayRuntimeStats stats;

  friend bool operator==(const RelayStatsReply&, const RelayStatsReply&) = default;
};

// A reply from the relay.
struct RelayReply {
  using Ready = RelayReady;
  using Rejected = RelayRejection;
  using Stats = RelayStatsReply;

  std::variant<Ready, Rejected, Stats> value;
};

// The compact JSON body of a request; fails only on a text that is not UTF-8.
Result<std::string> relay_request_json(const RelayRequest& request);

// Decodes the body of one received frame; nothing of a malformed reply is delivered.
Result<RelayReply> parse_relay_reply(std::string_view body);

}  // namespace tavren::protocol
