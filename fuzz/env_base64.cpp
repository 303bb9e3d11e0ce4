// Strict decoding accepts exactly the texts that encoding produces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "env/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Comparing with the input catches a lenient decoder: "QR==" read as the byte 0x41 would encode
  // back as "QQ==" and abort.
  if (auto bytes = tavren::env::base64_decode(text)) {
    if (tavren::env::base64_encode(*bytes) != text) std::abort();
  }
  // The same text is tried independently against the URL form.
  if (auto bytes = tavren::env::base64url_decode(text)) {
    if (tavren::env::base64url_encode(*bytes) != text) std::abort();
  }
  return 0;
}
