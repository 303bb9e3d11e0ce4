/*
 * Fills a buffer with bytes from the system's preferred random generator, stopping at the first
 * failure.
 */
#include "platform/random.hpp"

#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <algorithm>

#include <fmt/format.h>

#include "platform/files.hpp"

namespace tavren::platform {

Status fill_random(std::span<uint8_t> out) {
  while (!out.empty()) {
    // The length is a 32-bit ULONG, so 2.5 GiB goes in three calls: 1, 1 and 0.5 GiB.
    const auto chunk = static_cast<ULONG>(std::min<size_t>(out.size(), 1u << 30));
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, out.data(), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      return Error(fmt::format("BCryptGenRandom failed (NTSTATUS {:#x})",
                               static_cast<uint32_t>(status)))
          .context("reading the system random source");
    }
    out = out.subspan(chunk);
  }
  return success();
}

}  // namespace tavren::platform
