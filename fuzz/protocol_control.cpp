// Feeds arbitrary bytes to the broker and relay reply decoders: each must end in a reply
// or an error, never a crash, and a decoded broker reply must print.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/control/broker_messages.hpp"
#include "protocol/control/relay_messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavren::protocol;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto reply = parse_broker_reply(body)) (void)diagnostic_text(*reply);
  (void)parse_relay_reply(body);
  return 0;
}
