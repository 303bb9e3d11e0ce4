/*
 * Multiplication, inverse and power all come from logarithm tables over powers of 2, with the full
 * product table derived from them.
 */
#include "media/datagram/gf256.hpp"

namespace tavren::media::gf256 {
namespace {

constexpr unsigned kPolynomial = 0x11D;

struct Tables {
  std::array<uint8_t, 512> exp{};  // doubled, so a sum of two logs needs no reduction
  std::array<uint8_t, 256> log{};
  std::array<ProductRow, 256> products{};
};

constexpr Tables make_tables() {
  Tables t;
  unsigned x = 1;
  for (unsigned i = 0; i < 255; ++i) {
    t.exp[i] = static_cast<uint8_t>(x);
    t.exp[i + 255] = static_cast<uint8_t>(x);
    t.log[x] = static_cast<uint8_t>(i);
    x <<= 1;
    // Brings x back to eight bits: 0x80 doubled is 0x100, which becomes 0x1D.
    if (x & 0x100) x ^= kPolynomial;
  }
  // Starts at 1 because zero has no logarithm; products with zero keep their initial 0. The
  // largest index is 254 + 254 = 508.
  for (unsigned a = 1; a < 256; ++a) {
    for (unsigned b = 1; b < 256; ++b)
      t.products[a][b] = t.exp[t.log[a] + t.log[b]];
  }
  return t;
}

// Built once on first use and never changed after.
const Tables& tables() {
  static const Tables made = make_tables();
  return made;
}

}  // namespace

const ProductRow& products_of(uint8_t factor) {
  return tables().products[factor];
}

uint8_t inverse(uint8_t a) {
  return tables().exp[255 - tables().log[a]];
}

uint8_t power(uint8_t base, unsigned exponent) {
  if (exponent == 0) return 1;
  if (base == 0) return 0;
  // Exponents repeat with period 255, the number of nonzero elements.
  return tables().exp[(tables().log[base] * exponent) % 255];
}

}  // namespace tavren::media::gf256
