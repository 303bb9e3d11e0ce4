#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "protocol/net_address.hpp"

namespace tavren::protocol {

using TransactionId = std::array<uint8_t, 12>;

struct BindingRequest {
  TransactionId transaction_id{};

  friend bool operator==(const BindingRequest&, const BindingRequest&) = default;
};

struct BindingSuccess {
  SocketAddress mapped;  // where the responder saw the request come from
  TransactionId transaction_id{};

  friend bool operator==(const BindingSuccess&, const BindingSuccess&) = default;
};

// The only two STUN messages the probing speaks.
using StunMessage = std::variant<BindingRequest, BindingSuccess>;

// Why a received datagram was not taken as one of our STUN messages.
struct StunError {
  enum class Kind : uint8_t {
    TooShort,
    NotStun,
    BadCookie,
    LengthMismatch,
    UnsupportedMethod,   // carries the message type
    MissingAttribute,    // carries the attribute type
    MalformedAttribute,  // carries the attribute type
    BadIntegrity,
    BadFingerprint,
    AttributeAfterIntegrity,  // carries the attribute type
  };

  Kind kind = Kind::TooShort;
  uint16_t type = 0;  // 0 for the kinds that carry nothing

  friend bool operator==(const StunError&, const StunError&) = default;
};

// "TooShort", or "MissingAttribute(28)" for the kinds that carry a type.
std::string diagnostic(const StunError& error);

// A parsed message or the reason for refusing it.
class [[nodiscard]] StunParsed {
 public:
  StunParsed(StunMessage message) : state_(std::move(message)) {}
  StunParsed(StunError error) : state_(error) {}

  bool ok() const { return state_.index() == 0; }
  const StunMessage& message() const { return std::get<0>(state_); }
  StunError error() const { return std::get<1>(state_); }

 private:
  std::variant<StunMessage, StunError> state_;
};

inline constexpr uint16_t kStunBindingRequest = 0x0001;
inline constexpr uint16_t kStunBindingSuccess = 0x0101;
inline constexpr uint16_t kStunXorMappedAddress = 0x0020;
inline constexpr uint16_t kStunMessageIntegritySha256 = 0x001C;
inline constexpr uint16_t kStunFingerprint = 0x8028;

// The datagram to send: header, XOR-MAPPED-ADDRESS (responses only),
// MESSAGE-INTEGRITY-SHA256 under `key`, FINGERPRINT.
std::vector<uint8_t> encode_stun(const StunMessage& message, std::span<const uint8_t> key);

// Strict reading: both integrity and fingerprint are required and checked.
StunParsed parse_stun(std::span<const uint8_t> datagram, std::span<const uint8_t> key);

std::array<uint8_t, 32> hmac_sha256(std::span<const uint8_t> key, std::span<const uint8_t> message);

}  // namespace tavren::protocol
