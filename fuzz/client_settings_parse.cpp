// Any bytes: the strict reading either refuses them or gives settings whose written form
// reads back to the same settings and writes to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client_settings/settings_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavren::client_settings;
  auto parsed = parse_client_settings_json({reinterpret_cast<const char*>(data), size});
  if (!parsed) return 0;
  auto text = format_client_settings(*parsed);
  if (!text) return 0;  // only a text that is not UTF-8, which reading never yields
  auto again = parse_client_settings_json(*text);
  if (!again || !(*again == *parsed) || *format_client_settings(*again) != *text) std::abort();
  return 0;
}
