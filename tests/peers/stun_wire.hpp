#pragma once

// The probes' STUN messages written from RFC 8489 alone, apart from the client's codec, so
// that the punching peer checks the client's wire format instead of sharing its mistakes:
// Binding requests and success responses, XOR-MAPPED-ADDRESS, MESSAGE-INTEGRITY-SHA256 and
// FINGERPRINT.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/net_address.hpp"

namespace tavren::testing::stun_wire {

using Transaction = std::array<uint8_t, 12>;

struct Message {
  bool request = true;  // else a success response
  Transaction transaction{};
  std::optional<protocol::SocketAddress> mapped;  // responses only
};

std::vector<uint8_t> encode(const Message& message, std::string_view key);
// None unless the datagram is a well-formed Binding request or success response whose
// integrity under `key` and fingerprint hold.
std::optional<Message> decode(std::span<const uint8_t> datagram, std::string_view key);

// STUN's first byte is below 4 and its cookie sits at offset 4.
bool looks_like_stun(std::span<const uint8_t> datagram);

}  // namespace tavren::testing::stun_wire
