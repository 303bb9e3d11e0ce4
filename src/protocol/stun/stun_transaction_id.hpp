#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "protocol/stun/stun.hpp"

namespace tavren::protocol {

// Fills `out` with random bytes; on failure returns the source's own error text.
using RandomSource = std::optional<std::string> (*)(std::span<uint8_t> out);

// The operating system's cryptographic random source.
std::optional<std::string> os_random(std::span<uint8_t> out);

// A fresh transaction identifier. The process stops when the source fails: without it
// nothing that needs secrecy can be trusted.
TransactionId new_transaction_id(RandomSource source = os_random);

}  // namespace tavren::protocol
