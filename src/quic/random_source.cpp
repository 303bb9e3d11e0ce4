/*
 * Fills a buffer from GnuTLS's generator, choosing the cheaper nonce level or the stronger random
 * level by use, and turns a failure code into a readable error.
 */
#include "quic/random_source.hpp"

#include <fmt/format.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

namespace tavren::quic {

Status tls_random(RandomUse use, std::span<uint8_t> out) {
  const auto level = use == RandomUse::nonce ? GNUTLS_RND_NONCE : GNUTLS_RND_RANDOM;
  if (const int rc = gnutls_rnd(level, out.data(), out.size()); rc != 0) {
    return Error(fmt::format("the random source failed: {}", gnutls_strerror(rc)));
  }
  return {};
}

}  // namespace tavren::quic
