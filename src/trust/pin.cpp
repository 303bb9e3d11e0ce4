/*
 * Compares a certificate's SHA-256 with a pin given as text. check_pinned_certificate hashes the
 * DER, passes the pin through normalize_pin and compares the two texts; on a mismatch the error
 * carries the presented digest as its PinMismatch detail.
 */
#include "trust/pin.hpp"

#include <nettle/memops.h>

#include <fmt/format.h>

#include "platform/sha256.hpp"
#include "platform/text.hpp"

namespace tavren::trust {

std::string certificate_sha256_hex(ByteView der) {
  return platform::lower_hex(platform::sha256(der));
}

std::string normalize_pin(std::string_view pin) {
  std::string kept;
  for (char c : pin) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alnum) kept += c;
  }
  return platform::ascii_lower(kept);
}

Status check_pinned_certificate(ByteView end_entity, std::string_view pin) {
  const std::string presented = certificate_sha256_hex(end_entity);
  const std::string expected = normalize_pin(pin);
  // memeql_sec reads the same length from both sides, so the sizes are compared first; an empty
  // pin has size 0 against 64 and cannot match.
  const bool matches = presented.size() == expected.size() &&
                       memeql_sec(presented.data(), expected.data(), presented.size());
  if (matches) return success();
  return Error::with(PinMismatch{presented},
                     fmt::format("the peer's certificate does not match the pin this session was "
                                 "granted (presented sha256 {})",
                                 presented));
}

}  // namespace tavren::trust
