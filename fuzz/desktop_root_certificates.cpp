// Any ca.pem text a portal serves: roots or one sentence, never a crash; what is accepted
// is whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/trust/root_certificates.hpp"
#include "platform/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!tavren::platform::is_valid_utf8(text)) return 0;  // refused before reading
  auto roots = tavren::desktop::trust::read_root_certificates(text, 1906502400);
  if (!roots.ok()) {
    if (roots.error().message().empty()) std::abort();
    return 0;
  }
  if (roots->empty()) std::abort();
  for (const auto& root : *roots) {
    if (root.sha256.size() != 64 || root.der.empty() || root.valid_until.size() < 20) std::abort();
  }
  return 0;
}
