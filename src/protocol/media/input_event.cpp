#include "protocol/media/input_event.hpp"

#include "protocol/overloaded.hpp"

namespace tavren::protocol {
namespace {

constexpr uint32_t kInputEventVariants = 7;

uint32_t variant_number(const InputEvent& event) {
  static constexpr uint32_t kNumbers[] = {0, 2, 3, 4, 6};
  return kNumbers[event.event.index()];
}

uint64_t payload_size(const InputEvent& event) {
  return std::visit(Overloaded{
                        [](const InputEvent::PointerMove&) -> uint64_t { return 6; },
                        [](const InputEvent::Button& b) { return encoded_size(b.button) + 1; },
                        [](const InputEvent::Wheel&) -> uint64_t { return 8; },
                        [](const InputEvent::Key&) -> uint64_t { return 5; },
                        [](const InputEvent::CtrlAltDel&) -> uint64_t { return 0; },
                    },
                    event.event);
}

}  // namespace

uint64_t encoded_size(const MouseButton& button) {
  return button.kind == MouseButton::Kind::Extra ? 5 : 4;
}

void encode(Writer& w, const MouseButton& button) {
  w.variant(static_cast<uint32_t>(button.kind));
  if (button.kind == MouseButton::Kind::Extra) w.u8(button.extra);
}

void decode(Reader& r, MouseButton& button) {
  button = MouseButton{};
  decode_enum(r, button.kind, 4);
  if (r.ok() && button.kind == MouseButton::Kind::Extra) button.extra = r.u8();
}

uint64_t encoded_size(const InputEvent& event) {
  return 4 + payload_size(event);
}

void encode(Writer& w, const InputEvent& event) {
  w.variant(variant_number(event));
  std::visit(Overloaded{
                 [&](const InputEvent::PointerMove& m) {
                   w.u16(m.x);
                   w.u16(m.y);
                   w.u16(m.monitor);
                 },
                 [&](const InputEvent::Button& b) {
                   encode(w, b.button);
                   w.boolean(b.pressed);
                 },
                 [&](const InputEvent::Wheel& wheel) {
                   w.i32(wheel.dx);
                   w.i32(wheel.dy);
                 },
                 [&](const InputEvent::Key& k) {
                   w.u32(k.scan_code);
                   w.boolean(k.pressed);
                 },
                 [](const InputEvent::CtrlAltDel&) {},
             },
             event.event);
}

void decode(Reader& r, InputEvent& event) {
  const uint32_t number = r.variant(kInputEventVariants);
  switch (number) {
    case 0: {
      InputEvent::PointerMove m;
      m.x = r.u16();
      m.y = r.u16();
      m.monitor = r.u16();
      event.event = m;
      return;
    }
    case 2: {
      InputEvent::Button b;
      decode(r, b.button);
      b.pressed = r.boolean();
      event.event = b;
      return;
    }
    case 3: {
      InputEvent::Wheel wheel;
      wheel.dx = r.i32();
      wheel.dy = r.i32();
      event.event = wheel;
      return;
    }
    case 4: {
      InputEvent::Key k;
      k.scan_code = r.u32();
      k.pressed = r.boolean();
      event.event = k;
      return;
    }
    case 6:
      event.event = InputEvent::CtrlAltDel{};
      return;
    case kInputEventVariants:
      return;  // already failed
    default:
      // A variant other senders use; this side has no representation for it.
      r.fail(DecodeError::invalid_variant(number, kInputEventVariants));
  }
}

std::vector<uint8_t> input_event_to_bytes(const InputEvent& event) {
  return encode(event);
}

}  // namespace tavren::protocol
