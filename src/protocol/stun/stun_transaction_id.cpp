/*
 * Makes transaction IDs from a replaceable random source: new_transaction_id has `source` fill all
 * 12 bytes, and on failure prints the reason and aborts, so callers have no error to handle.
 */
#include "protocol/stun/stun_transaction_id.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/random.hpp"

namespace tavren::protocol {

std::optional<std::string> os_random(std::span<uint8_t> out) {
  if (auto filled = platform::fill_random(out); !filled.ok()) return filled.error().full();
  return std::nullopt;
}

TransactionId new_transaction_id(RandomSource source) {
  TransactionId id{};
  if (auto failure = source(id)) {
    fmt::print(stderr,
               "the OS random source is unavailable; nothing in this process can be secure: {}\n",
               *failure);
    std::fflush(stderr);
    std::abort();
  }
  return id;
}

}  // namespace tavren::protocol
