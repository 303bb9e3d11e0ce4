// Feeds outside bytes to the clipboard lane's body decoder as one lane message body, then
// decodes its payload with a small limit so the bound is reached often. Nothing may crash;
// a text that comes out must be valid UTF-8 within the limit, and a plain text is its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "media/clipboard/clipboard_payload.hpp"
#include "platform/text.hpp"
#include "protocol/media/lanes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kLimit = 4096;
  auto wire = tavren::protocol::decode_clipboard_wire(std::span<const uint8_t>(data, size));
  if (!wire.ok()) return 0;
  auto text = tavren::media::decode_clipboard_payload(*wire, kLimit);
  if (!text.ok()) return 0;
  if (text->size() > kLimit || !tavren::platform::is_valid_utf8(*text)) std::abort();
  if (wire->form == tavren::protocol::ClipboardForm::Plain &&
      std::string_view(*text) !=
          std::string_view(reinterpret_cast<const char*>(wire->bytes.data()), wire->bytes.size())) {
    std::abort();
  }
  return 0;
}
