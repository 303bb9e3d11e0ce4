#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "protocol/stun/stun.hpp"

namespace {

const std::vector<uint8_t> kKey = {'f', 'u', 'z', 'z'};

}  // namespace

// Whatever a datagram holds, parsing must not fault, and whatever it accepts must
// survive a round trip through the encoder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavren::protocol;
  const auto parsed = parse_stun(std::span<const uint8_t>(data, size), kKey);
  if (parsed.ok()) {
    const auto again = parse_stun(encode_stun(parsed.message(), kKey), kKey);
    if (!again.ok() || !(again.message() == parsed.message())) std::abort();
  }
  return 0;
}
