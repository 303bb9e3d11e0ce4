/*
 * Gives zstd contexts unique_ptr ownership: each deleter hands its context to the matching zstd
 * free function and drops the returned code.
 */
#pragma once

#include <memory>

#include <zstd.h>

namespace tavren::media {

struct ZstdCompressContextFree {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct ZstdDecompressContextFree {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};
using ZstdCompressContext = std::unique_ptr<ZSTD_CCtx, ZstdCompressContextFree>;
using ZstdDecompressContext = std::unique_ptr<ZSTD_DCtx, ZstdDecompressContextFree>;

}  // namespace tavren::media
