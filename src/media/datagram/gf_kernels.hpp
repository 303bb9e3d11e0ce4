#pragma once

// Multiplying byte regions by a coefficient matrix over GF(2^8): output row r is the sum of
// coefficient (r, j) times input j. Every kernel gives the same bytes: our product tables;
// our vector code, as split-nibble lookups on SSSE3 or AVX2 shuffles or as bit matrices on
// GFNI's affine instruction with AVX2 or AVX-512; and ISA-L's vector code fed with our
// matrix.

#include <cstddef>
#include <cstdint>
#include <span>

#include "media/datagram/gf_matrix.hpp"

namespace tavren::media {

enum class GfKernel { Tables, Ssse3, Avx2, Gfni, Avx512Gfni, Isal };

// Whether this processor runs `kernel`; Tables and Isal run everywhere.
bool gf_kernel_available(GfKernel kernel);
// Our fastest kernel on this processor: the widest of ours that it runs.
GfKernel best_own_gf_kernel();

// `coefficients` has one row per output and one column per input; every region is `length`
// bytes long and outputs do not overlap inputs. A kernel this processor lacks, or a region
// shorter than its vector, falls back to the next narrower one.
void multiply_regions(GfKernel kernel, const GfMatrix& coefficients,
                      std::span<const uint8_t* const> inputs, std::span<uint8_t* const> outputs,
                      size_t length);

}  // namespace tavren::media
