#include "media/datagram/gf_kernels.hpp"

#include <cstring>
#include <vector>

#include <isa-l/erasure_code.h>

#include "media/datagram/gf256.hpp"

namespace tavren::media {
namespace {

void multiply_with_tables(const GfMatrix& coefficients, std::span<const uint8_t* const> inputs,
                          std::span<uint8_t* const> outputs, size_t length) {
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

void multiply_with_isal(const GfMatrix& coefficients, std::span<const uint8_t* const> inputs,
                        std::span<uint8_t* const> outputs, size_t length) {
  const int k = static_cast<int>(inputs.size());
  const int rows = static_cast<int>(outputs.size());
  std::vector<uint8_t> matrix(coefficients.data(), coefficients.data() + rows * k);
  std::vector<uint8_t> tables(static_cast<size_t>(32) * k * rows);
  ec_init_tables(k, rows, matrix.data(), tables.data());
  // ISA-L's signature takes mutable pointers; it only reads the inputs.
  std::vector<uint8_t*> in(inputs.size());
  for (size_t j = 0; j < inputs.size(); ++j)
    in[j] = const_cast<uint8_t*>(inputs[j]);
  std::vector<uint8_t*> out(outputs.begin(), outputs.end());
  ec_encode_data(static_cast<int>(length), k, rows, tables.data(), in.data(), out.data());
}

}  // namespace

void multiply_regions(GfKernel kernel, const GfMatrix& coefficients,
                      std::span<const uint8_t* const> inputs, std::span<uint8_t* const> outputs,
                      size_t length) {
  if (outputs.empty() || length == 0) return;
  if (kernel == GfKernel::Isal) {
    multiply_with_isal(coefficients, inputs, outputs, length);
  } else {
    multiply_with_tables(coefficients, inputs, outputs, length);
  }
}

}  // namespace tavren::media
