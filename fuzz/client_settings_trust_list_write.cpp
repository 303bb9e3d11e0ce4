// Any trust list a writer reads is written back in a form that reads as the same items: the
// same entries, and every block that does not decode byte for byte in its place, so a rewrite
// never changes or drops a root.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client_settings/trust_list.hpp"
#include "client_settings/trust_list_write.hpp"
#include "platform/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavren::client_settings;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!tavren::platform::is_valid_utf8(text)) return 0;  // the writer refuses such a file
  const auto items = parse_trust_list_for_update(text);
  const std::string written = write_trust_list_items(items);
  const auto again = parse_trust_list_for_update(written);
  if (again != items) std::abort();
  if (write_trust_list_items(again) != written) std::abort();
  return 0;
}
