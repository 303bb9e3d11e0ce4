#pragma once

#include <cstdint>
#include <span>

#include "platform/error.hpp"

namespace tavren::quic {

// How hard to guess the bytes must be: nonces (connection ids) or secrets (reset tokens,
// the transport's own choices).
enum class RandomUse { nonce, secret };

// Fills `out` with random bytes; an error when the source failed.
using RandomSource = Status (*)(RandomUse use, std::span<uint8_t> out);

// GnuTLS's generator, the one its handshakes use.
Status tls_random(RandomUse use, std::span<uint8_t> out);

}  // namespace tavren::quic
