#pragma once

// Multiplying byte regions by a coefficient matrix over GF(2^8): output row r is the sum of
// coefficient (r, j) times input j. Two kernels give the same bytes: our lookup tables, and
// ISA-L's vector code fed with our matrix.

#include <cstddef>
#include <cstdint>
#include <span>

#include "media/datagram/gf_matrix.hpp"

namespace tavren::media {

enum class GfKernel { Tables, Isal };

// `coefficients` has one row per output and one column per input; every region is `length`
// bytes long and outputs do not overlap inputs.
void multiply_regions(GfKernel kernel, const GfMatrix& coefficients,
                      std::span<const uint8_t* const> inputs, std::span<uint8_t* const> outputs,
                      size_t length);

}  // namespace tavren::media
