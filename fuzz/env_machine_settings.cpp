// Any settings file text: parsed or refused, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "env/settings_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = tavren::env::parse_machine_settings({reinterpret_cast<const char*>(data), size});
  (void)parsed;
  return 0;
}
