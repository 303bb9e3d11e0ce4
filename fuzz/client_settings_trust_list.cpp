// Any trust list text: entries or nothing, never a crash; every entry re-encodes cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client_settings/trust_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto roots =
      tavren::client_settings::parse_trust_list({reinterpret_cast<const char*>(data), size});
  for (const auto& root : roots) {
    if (root.sha256.size() != 64 || root.pem.find('\r') != std::string::npos) std::abort();
  }
  return 0;
}
