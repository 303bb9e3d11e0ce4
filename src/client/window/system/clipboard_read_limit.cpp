#include "client/window/system/clipboard_read_limit.hpp"

#include "platform/text.hpp"

namespace tavren::client {

std::string_view clip_to_utf16_units(std::string_view utf8, size_t max_units) {
  size_t units = 0;
  size_t end = 0;
  while (end < utf8.size()) {
    const auto decoded = platform::decode_utf8(utf8.substr(end));
    const size_t length = decoded ? decoded->length : 1;
    // Characters beyond the Basic Multilingual Plane take a surrogate pair.
    const size_t width = decoded && decoded->code_point > 0xFFFF ? 2 : 1;
    if (max_units - units < width) break;
    units += width;
    end += length;
  }
  return utf8.substr(0, end);
}

std::string repaired_clipboard_text(std::string_view bytes) {
  // Repaired first, so that the limit counts each U+FFFD as the one unit it is.
  std::string text = platform::utf8_lossy(bytes);
  text.resize(clip_to_utf16_units(text, kClipboardReadUnits).size());
  return text;
}

}  // namespace tavren::client
