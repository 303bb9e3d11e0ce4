// What another local program sends the running launcher, and the advert file it reads:
// anything read back is written again as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/instance/advert.hpp"
#include "desktop/instance/wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavren::desktop;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto wire = parse_wire(text)) {
    if (parse_wire(encode_wire(*wire)) != wire) std::abort();
    (void)tokens_match(wire->token, std::string(64, '0'));
  }
  if (auto advert = parse_advert(text)) {
    if (parse_advert(encode_advert(*advert)) != advert) std::abort();
  }
  return 0;
}
