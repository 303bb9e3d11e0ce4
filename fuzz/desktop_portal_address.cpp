// Feeds arbitrary bytes, as a typed portal address, to the address normaliser and its URL
// host parser: an address or one sentence, never a crash; an address normalises to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/portal/portal_address.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavren::desktop::portal;
  const std::string_view typed(reinterpret_cast<const char*>(data), size);
  auto address = validate_portal_address(typed);
  if (address.ok()) {
    auto again = validate_portal_address(*address);
    if (!again.ok() || *again != *address) std::abort();
  }
  return 0;
}
