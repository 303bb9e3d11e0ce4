// Strict decoding accepts exactly the texts that encoding produces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base64.hpp"

// Whatever text a decoder accepts must equal the encoding of the bytes it gave, so accepting a
// second spelling of the same bytes aborts; each alphabet is checked on its own.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = tavren::platform::base64_decode(text)) {
    if (tavren::platform::base64_encode(*bytes) != text) std::abort();
  }
  if (auto bytes = tavren::platform::base64url_decode(text)) {
    if (tavren::platform::base64url_encode(*bytes) != text) std::abort();
  }
  return 0;
}
