// Any trust list that a writer accepts is written back in a form that reads as the same
// entries, so a rewrite never changes or drops a root.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client_settings/trust_list.hpp"
#include "client_settings/trust_list_write.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavren::client_settings;
  auto entries = parse_trust_list_strictly({reinterpret_cast<const char*>(data), size});
  if (!entries.ok()) return 0;
  const std::string written = write_trust_list(*entries);
  auto again = parse_trust_list_strictly(written);
  if (!again.ok() || *again != *entries) std::abort();
  if (write_trust_list(*again) != written) std::abort();
  return 0;
}
