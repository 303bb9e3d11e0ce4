// Feeds outside bytes to every binary decoder. The first byte picks the decoder; the
// rest is the frame. A decoded value must encode to the bytes it was read from, and
// decoding in place must agree with decoding a copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "protocol/media/lanes.hpp"
#include "protocol/media/media_diagnostic.hpp"
#include "protocol/media/media_host_messages.hpp"
#include "protocol/media/media_records.hpp"

namespace {

using namespace tavren::protocol;

template <typename T>
void check(std::span<const uint8_t> input) {
  auto decoded = decode<T>(input);
  if (!decoded) {
    if (!decoded.error().template find<DecodeError>()) std::abort();
    return;
  }
  const std::vector<uint8_t> bytes = encode(*decoded);
  if (bytes.size() != encoded_size(*decoded) || bytes.size() > input.size() ||
      std::memcmp(bytes.data(), input.data(), bytes.size()) != 0) {
    std::abort();
  }
  (void)diagnostic(*decoded);
}

void check_host_message(std::span<const uint8_t> input) {
  check<MediaHostToClient>(input);
  auto owned = decode_host_message(std::vector<uint8_t>(input.begin(), input.end()));
  auto borrowed = decode_host_message(input);
  if (owned.ok() != borrowed.ok() || (owned && !(*owned == *borrowed))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> input(data + 1, size - 1);
  switch (data[0] % 9) {
    case 0:
      check_host_message(input);
      break;
    case 1:
      check<ClientToMediaHost>(input);
      break;
    case 2:
      check<EncodedPacket>(input);
      break;
    case 3:
      check<AudioDatagram>(input);
      break;
    case 4:
      check<ClipboardWire>(input);
      break;
    case 5:
      check<TypeTextReply>(input);
      break;
    case 6:
      check<AttachReply>(input);
      break;
    case 7:
      check<InputEvent>(input);
      break;
    case 8:
      check<AttachRequest>(input);
      break;
  }
  return 0;
}
