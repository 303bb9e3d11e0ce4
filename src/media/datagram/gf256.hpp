#pragma once

// Arithmetic in GF(2^8) reduced by x^8 + x^4 + x^3 + x^2 + 1 (0x11D), generator 2: the
// field of the host's erasure code.

#include <array>
#include <cstdint>

namespace tavren::media::gf256 {

using ProductRow = std::array<uint8_t, 256>;

// Every product `factor` * b, indexed by b: the kernels' lookup row.
const ProductRow& products_of(uint8_t factor);

inline uint8_t mul(uint8_t a, uint8_t b) {
  return products_of(a)[b];
}
// The multiplicative inverse; `a` must not be 0.
uint8_t inverse(uint8_t a);
// `base` raised to `exponent`; 0 to the power 0 is 1.
uint8_t power(uint8_t base, unsigned exponent);

}  // namespace tavren::media::gf256
