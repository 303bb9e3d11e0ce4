/*
 * Hand-written decoding for mouse buttons, plus the encoder entry point for input events.
 */
#include "protocol/media/input_event.hpp"

namespace tavren::protocol {

void decode(Reader& r, MouseButton& button) {
  button = MouseButton{};
  decode(r, button.kind);
  // A failed kind read leaves `extra` at 0.
  if (r.ok() && button.kind == MouseButton::Kind::Extra) button.extra = r.u8();
}

std::vector<uint8_t> input_event_to_bytes(const InputEvent& event) {
  return encode(event);
}

}  // namespace tavren::protocol
