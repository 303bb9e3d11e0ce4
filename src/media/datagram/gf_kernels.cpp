/*
 * Output regions are computed as matrix-by-input products through one of several interchangeable
 * kernels. multiply_regions first lowers the requested kernel to one that the processor and region
 * length allow. The vector kernels then share one driver: it turns the coefficients into that
 * kernel's table form, splits the outputs into groups of up to six rows, and walks each group
 * through the regions chunk by chunk. The plain table loop and ISA-L take the whole job
 * themselves. Lookup tables that do not depend on the matrix are built once and shared between
 * calls.
 */
#include "media/datagram/gf_kernels.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <immintrin.h>
#include <isa-l/erasure_code.h>

#include "media/datagram/gf256.hpp"

namespace tavren::media {
namespace {

using Inputs = std::span<const uint8_t* const>;
using Outputs = std::span<uint8_t* const>;

// Scalar path with no minimum length. Addition in this field is XOR, so each output starts at zero
// and gathers one input at a time; a factor of 0 adds nothing and a factor of 1 needs no lookup.
void multiply_with_tables(const GfMatrix& coefficients, Inputs inputs, Outputs outputs,
                          size_t length) {
  for (size_t r = 0; r < outputs.size(); ++r) {
    uint8_t* out = outputs[r];
    std::memset(out, 0, length);
    for (size_t j = 0; j < inputs.size(); ++j) {
      const uint8_t factor = coefficients.at(r, j);
      const uint8_t* in = inputs[j];
      if (factor == 0) continue;
      if (factor == 1) {
        for (size_t i = 0; i < length; ++i)
          out[i] ^= in[i];
        continue;
      }
      const auto& products = gf256::products_of(factor);
      for (size_t i = 0; i < length; ++i)
        out[i] ^= products[in[i]];
    }
  }
}

// Multiplication by a constant is linear, so c * b = c * (b & 0x0F) ^ c * (b & 0xF0): two
// 16-entry lookups, which one byte shuffle does for a whole vector. Per factor, 32 bytes:
// its products with the low nibbles, then with the high nibbles; built once on first use
// and never changed after.
using NibbleTable = std::array<uint8_t, 32>;

const std::array<NibbleTable, 256>& nibble_tables() {
  static const std::array<NibbleTable, 256> made = [] {
    std::array<NibbleTable, 256> tables{};
    for (unsigned c = 0; c < 256; ++c) {
      const auto& products = gf256::products_of(static_cast<uint8_t>(c));
      for (size_t n = 0; n < 16; ++n) {
        tables[c][n] = products[n];
        // Index n << 4 is the byte whose high nibble is n. For c = 2 and b = 0x93, the two halves
        // give 0x06 and 0x3D, whose XOR 0x3B is the full product.
        tables[c][16 + n] = products[n << 4];
      }
    }
    return tables;
  }();
  return made;
}

// Holds a reference to the coefficients, so the matrix must outlive this object;
// multiply_in_chunks keeps it only for the duration of one call.
class NibbleTables {
 public:
  explicit NibbleTables(const GfMatrix& coefficients)
      : coefficients_(coefficients), tables_(nibble_tables()) {}
  const uint8_t* at(size_t r, size_t j) const { return tables_[coefficients_.at(r, j)].data(); }

 private:
  const GfMatrix& coefficients_;
  const std::array<NibbleTable, 256>& tables_;
};

// Being linear over GF(2), multiplication by c is also an 8 x 8 bit matrix, which GFNI's
// affine instruction applies to every byte of a vector at once (its own multiply works in
// another field). Row i, in byte 7 - i, holds bit i of c * 2^j in its bit j.
uint64_t bit_matrix_of(uint8_t factor) {
  const auto& products = gf256::products_of(factor);
  uint64_t columns = 0;  // byte j: c * 2^j
  for (unsigned j = 0; j < 8; ++j)
    columns |= static_cast<uint64_t>(products[1u << j]) << (8 * j);
  // Transposing the 8 x 8 bits turns byte j, bit i into byte i, bit j.
  uint64_t x = columns;
  // Three rounds of masked swaps make the transpose: single bits across the diagonal of each 2 x 2
  // square, then 2 x 2 squares within 4 x 4, then 4 x 4 squares within the whole.
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  // The instruction reads the row for output bit 0 from the highest byte, so the byte order is
  // reversed. For factor 1 the diagonal 0x8040201008040201 becomes 0x0102040810204080, the
  // identity for this instruction.
  return __builtin_bswap64(x);
}

// Built once on first use and never changed after.
const std::array<uint64_t, 256>& bit_matrices() {
  static const std::array<uint64_t, 256> made = [] {
    std::array<uint64_t, 256> matrices{};
    for (unsigned c = 0; c < 256; ++c)
      matrices[c] = bit_matrix_of(static_cast<uint8_t>(c));
    return matrices;
  }();
  return made;
}

// Expands the coefficients once per call into one 64-bit matrix per cell, in the row-by-row order
// that at() indexes.
class AffineTables {
 public:
  explicit AffineTables(const GfMatrix& coefficients)
      : cols_(coefficients.cols()), cells_(coefficients.rows() * coefficients.cols()) {
    const auto& matrices = bit_matrices();
    for (size_t i = 0; i < cells_.size(); ++i)
      cells_[i] = matrices[coefficients.data()[i]];
  }
  uint64_t at(size_t r, size_t j) const { return cells_[r * cols_ + j]; }

 private:
  size_t cols_;
  std::vector<uint64_t> cells_;
};

// Each kernel makes `Rows` outputs over one chunk of `kWidth` bytes at `at`: every input
// vector is loaded once for all of them, and six accumulators with the temporaries fit the
// vector registers.
struct Ssse3Kernel {
  using Tables = NibbleTables;
  static constexpr size_t kWidth = 16;

  template <size_t Rows>
  [[gnu::target("ssse3")]] static void chunk(const Tables& tables, size_t first_row, Inputs inputs,
                                             Outputs outputs, size_t at) {
    const __m128i mask = _mm_set1_epi8(0x0F);
    __m128i sums[Rows];
    for (size_t q = 0; q < Rows; ++q)
      sums[q] = _mm_setzero_si128();
    for (size_t j = 0; j < inputs.size(); ++j) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs[j] + at));
      const __m128i low = _mm_and_si128(x, mask);
      // There is no per-byte shift, so the 64-bit shift drags bits in from the neighbouring byte.
      // The mask removes them; left in, a set top bit would make the shuffle return 0.
      const __m128i high = _mm_and_si128(_mm_srli_epi64(x, 4), mask);
      for (size_t q = 0; q < Rows; ++q) {
        const uint8_t* table = tables.at(first_row + q, j);
        const __m128i by_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
        const __m128i by_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16));
        // Each shuffle looks up sixteen nibbles at once; XOR joins the two partial products and
        // adds them to the row's running sum.
        sums[q] = _mm_xor_si128(
            sums[q], _mm_xor_si128(_mm_shuffle_epi8(by_low, low), _mm_shuffle_epi8(by_high, high)));
      }
    }
    // Stored only after all inputs were read, and as a plain overwrite; rows_by_chunks relies on
    // that when it repeats bytes at the end.
    for (size_t q = 0; q < Rows; ++q)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(outputs[first_row + q] + at), sums[q]);
  }
};

// Same method as the SSSE3 kernel on 32 bytes at a time.
struct Avx2Kernel {
  using Tables = NibbleTables;
  static constexpr size_t kWidth = 32;

  template <size_t Rows>
  [[gnu::target("avx2")]] static void chunk(const Tables& tables, size_t first_row, Inputs inputs,
                                            Outputs outputs, size_t at) {
    const __m256i mask = _mm256_set1_epi8(0x0F);
    __m256i sums[Rows];
    for (size_t q = 0; q < Rows; ++q)
      sums[q] = _mm256_setzero_si256();
    for (size_t j = 0; j < inputs.size(); ++j) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inputs[j] + at));
      const __m256i low = _mm256_and_si256(x, mask);
      const __m256i high = _mm256_and_si256(_mm256_srli_epi64(x, 4), mask);
      for (size_t q = 0; q < Rows; ++q) {
        const uint8_t* table = tables.at(first_row + q, j);
        // The AVX2 shuffle looks up within each 128-bit half separately, so both halves need their
        // own copy of the 16-entry table.
        const __m256i by_low =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
        const __m256i by_high = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16)));
        sums[q] = _mm256_xor_si256(sums[q], _mm256_xor_si256(_mm256_shuffle_epi8(by_low, low),
                                                             _mm256_shuffle_epi8(by_high, high)));
      }
    }
    for (size_t q = 0; q < Rows; ++q)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(outputs[first_row + q] + at), sums[q]);
  }
};

// One affine instruction replaces the two shuffles, and the input needs no nibble split. The
// target attribute lists AVX2 as well, which is why gf_kernel_available asks for both features.
struct GfniKernel {
  using Tables = AffineTables;
  static constexpr size_t kWidth = 32;

  template <size_t Rows>
  [[gnu::target("avx2,gfni")]] static void chunk(const Tables& tables, size_t first_row,
                                                 Inputs inputs, Outputs outputs, size_t at) {
    __m256i sums[Rows];
    for (size_t q = 0; q < Rows; ++q)
      sums[q] = _mm256_setzero_si256();
    for (size_t j = 0; j < inputs.size(); ++j) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inputs[j] + at));
      for (size_t q = 0; q < Rows; ++q) {
        // The instruction takes one matrix per 64-bit lane, so the same matrix is repeated in all
        // four lanes.
        const __m256i matrix =
            _mm256_set1_epi64x(static_cast<long long>(tables.at(first_row + q, j)));
        // The last argument is a constant XORed onto the result; it must stay 0 for a pure
        // multiplication.
        sums[q] = _mm256_xor_si256(sums[q], _mm256_gf2p8affine_epi64_epi8(x, matrix, 0));
      }
    }
    for (size_t q = 0; q < Rows; ++q)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(outputs[first_row + q] + at), sums[q]);
  }
};

// The GFNI method on 64 bytes, with the matrix repeated in eight lanes. Its target features must
// stay in step with those tested in gf_kernel_available, or an unsupported instruction could be
// reached.
struct Avx512GfniKernel {
  using Tables = AffineTables;
  static constexpr size_t kWidth = 64;

  template <size_t Rows>
  [[gnu::target("avx512f,avx512bw,gfni")]] static void chunk(const Tables& tables, size_t first_row,
                                                             Inputs inputs, Outputs outputs,
                                                             size_t at) {
    __m512i sums[Rows];
    for (size_t q = 0; q < Rows; ++q)
      sums[q] = _mm512_setzero_si512();
    for (size_t j = 0; j < inputs.size(); ++j) {
      const __m512i x = _mm512_loadu_si512(inputs[j] + at);
      for (size_t q = 0; q < Rows; ++q) {
        const __m512i matrix =
            _mm512_set1_epi64(static_cast<long long>(tables.at(first_row + q, j)));
        sums[q] = _mm512_xor_si512(sums[q], _mm512_gf2p8affine_epi64_epi8(x, matrix, 0));
      }
    }
    for (size_t q = 0; q < Rows; ++q)
      _mm512_storeu_si512(outputs[first_row + q] + at, sums[q]);
  }
};

// Raising this needs a matching case in multiply_in_chunks, whose default branch handles exactly
// six rows.
constexpr size_t kRowsAtOnce = 6;

// Every chunk of up to six outputs; `length` is at least one chunk. A ragged end is done as
// one more chunk flush with the end: the bytes it covers twice come out the same, as
// outputs are written, never accumulated.
template <class Kernel, size_t Rows>
void rows_by_chunks(const typename Kernel::Tables& tables, size_t first_row, Inputs inputs,
                    Outputs outputs, size_t length) {
  size_t at = 0;
  for (; at + Kernel::kWidth <= length; at += Kernel::kWidth)
    Kernel::template chunk<Rows>(tables, first_row, inputs, outputs, at);
  // For 70 bytes and a width of 32, chunks run at 0 and 32, and the last at 38, redoing bytes 38
  // to 63. With a length below the width the subtraction would wrap, which runnable prevents by
  // choosing a narrower kernel.
  if (at < length)
    Kernel::template chunk<Rows>(tables, first_row, inputs, outputs, length - Kernel::kWidth);
}

// The switch turns a row count known only at run time into the template argument that sizes the
// accumulators. Fourteen outputs run as groups of 6, 6 and 2, with first as the row offset into
// both the matrix and the outputs.
template <class Kernel>
void multiply_in_chunks(const GfMatrix& coefficients, Inputs inputs, Outputs outputs,
                        size_t length) {
  const typename Kernel::Tables tables(coefficients);
  for (size_t first = 0; first < outputs.size(); first += kRowsAtOnce) {
    switch (std::min(kRowsAtOnce, outputs.size() - first)) {
      case 1:
        rows_by_chunks<Kernel, 1>(tables, first, inputs, outputs, length);
        break;
      case 2:
        rows_by_chunks<Kernel, 2>(tables, first, inputs, outputs, length);
        break;
      case 3:
        rows_by_chunks<Kernel, 3>(tables, first, inputs, outputs, length);
        break;
      case 4:
        rows_by_chunks<Kernel, 4>(tables, first, inputs, outputs, length);
        break;
      case 5:
        rows_by_chunks<Kernel, 5>(tables, first, inputs, outputs, length);
        break;
      default:
        rows_by_chunks<Kernel, 6>(tables, first, inputs, outputs, length);
        break;
    }
  }
}

void multiply_with_isal(const GfMatrix& coefficients, Inputs inputs, Outputs outputs,
                        size_t length) {
  const int k = static_cast<int>(inputs.size());
  const int rows = static_cast<int>(outputs.size());
  std::vector<uint8_t> matrix(coefficients.data(), coefficients.data() + rows * k);
  // ISA-L expands each coefficient into 32 bytes of lookup data, so the buffer holds 32 * k * rows
  // bytes.
  std::vector<uint8_t> tables(static_cast<size_t>(32) * k * rows);
  ec_init_tables(k, rows, matrix.data(), tables.data());
  // ISA-L's signature takes mutable pointers; it only reads the inputs.
  std::vector<uint8_t*> in(inputs.size());
  for (size_t j = 0; j < inputs.size(); ++j)
    in[j] = const_cast<uint8_t*>(inputs[j]);
  std::vector<uint8_t*> out(outputs.begin(), outputs.end());
  ec_encode_data(static_cast<int>(length), k, rows, tables.data(), in.data(), out.data());
}

// A vector kernel needs the processor's support and at least one whole vector of bytes;
// otherwise the next narrower kernel takes the regions.
GfKernel runnable(GfKernel kernel, size_t length) {
  const auto usable = [&](GfKernel k, size_t width) {
    return gf_kernel_available(k) && length >= width;
  };
  // The order from widest to narrowest matters, as each line tests what the one before may have
  // chosen. On a processor with all features, a request for Avx512Gfni with 40 bytes ends at Gfni,
  // with 20 bytes at Ssse3, and with 10 bytes at Tables. Tables and Isal pass through unchanged,
  // whatever the length.
  if (kernel == GfKernel::Avx512Gfni && !usable(kernel, 64)) kernel = GfKernel::Gfni;
  if (kernel == GfKernel::Gfni && !usable(kernel, 32)) kernel = GfKernel::Avx2;
  if (kernel == GfKernel::Avx2 && !usable(kernel, 32)) kernel = GfKernel::Ssse3;
  if (kernel == GfKernel::Ssse3 && !usable(kernel, 16)) kernel = GfKernel::Tables;
  return kernel;
}

}  // namespace

bool gf_kernel_available(GfKernel kernel) {
  // The processor is asked once; later calls reuse the stored answers, which matters because
  // runnable calls this for each multiplication with a vector kernel.
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool gfni = __builtin_cpu_supports("gfni");
  static const bool avx512 =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  switch (kernel) {
    case GfKernel::Ssse3:
      return ssse3;
    case GfKernel::Avx2:
      return avx2;
    case GfKernel::Gfni:
      return avx2 && gfni;
    case GfKernel::Avx512Gfni:
      return avx512 && gfni;
    case GfKernel::Tables:
    case GfKernel::Isal:
      return true;
  }
  // Reached only by a value that is none of the enumerators.
  return false;
}

GfKernel best_own_gf_kernel() {
  // The first supported entry wins, so the list must stay ordered by preference. Isal is left out:
  // a caller gets it only by naming it.
  for (GfKernel kernel : {GfKernel::Avx512Gfni, GfKernel::Gfni, GfKernel::Avx2, GfKernel::Ssse3}) {
    if (gf_kernel_available(kernel)) return kernel;
  }
  return GfKernel::Tables;
}

void multiply_regions(GfKernel kernel, const GfMatrix& coefficients, Inputs inputs, Outputs outputs,
                      size_t length) {
  // With no outputs or no bytes there is nothing to write, so no tables are built.
  if (outputs.empty() || length == 0) return;
  // Switches on the lowered kernel, not the requested one, so each vector branch meets its feature
  // and minimum-length requirements.
  switch (runnable(kernel, length)) {
    case GfKernel::Isal:
      multiply_with_isal(coefficients, inputs, outputs, length);
      break;
    case GfKernel::Avx512Gfni:
      multiply_in_chunks<Avx512GfniKernel>(coefficients, inputs, outputs, length);
      break;
    case GfKernel::Gfni:
      multiply_in_chunks<GfniKernel>(coefficients, inputs, outputs, length);
      break;
    case GfKernel::Avx2:
      multiply_in_chunks<Avx2Kernel>(coefficients, inputs, outputs, length);
      break;
    case GfKernel::Ssse3:
      multiply_in_chunks<Ssse3Kernel>(coefficients, inputs, outputs, length);
      break;
    case GfKernel::Tables:
      multiply_with_tables(coefficients, inputs, outputs, length);
      break;
  }
}

}  // namespace tavren::media
