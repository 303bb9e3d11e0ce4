#pragma once

#include <cstdint>
#include <variant>

#include "protocol/binary/binary.hpp"

namespace tavren::protocol {

// A mouse button; `extra` numbers an extra button and is 0 for the others.
struct MouseButton {
  enum class Kind : uint32_t { Left = 0, Right = 1, Middle = 2, Extra = 3 };

  Kind kind = Kind::Left;
  uint8_t extra = 0;

  static MouseButton left() { return {Kind::Left, 0}; }
  static MouseButton right() { return {Kind::Right, 0}; }
  static MouseButton middle() { return {Kind::Middle, 0}; }
  static MouseButton extra_button(uint8_t number) { return {Kind::Extra, number}; }

  friend bool operator==(const MouseButton&, const MouseButton&) = default;
};
inline constexpr auto kMouseButtonKindNames =
    std::to_array<std::string_view>({"Left", "Right", "Middle", "Extra"});
constexpr std::span<const std::string_view> enumerator_names(MouseButton::Kind) {
  return kMouseButtonKindNames;
}

// Written out: the extra button's number follows the kind only for an extra button.
template <ByteSink Out>
void encode(Out& out, const MouseButton& button) {
  encode(out, button.kind);
  if (button.kind == MouseButton::Kind::Extra) out.u8(button.extra);
}
void decode(Reader& r, MouseButton& button);

// The variants live outside the message type, which names them as members: a nested
// class with member initialisers cannot be a default-constructed std::variant member.
namespace input {

struct PointerMove {
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t monitor = 0;
  friend bool operator==(const PointerMove&, const PointerMove&) = default;
};
void fields(auto& v, MaybeConst<PointerMove> auto& m) {
  v.record("PointerMove");
  v("x", m.x);
  v("y", m.y);
  v("monitor", m.monitor);
}

struct Button {
  MouseButton button;
  bool pressed = false;
  friend bool operator==(const Button&, const Button&) = default;
};
void fields(auto& v, MaybeConst<Button> auto& b) {
  v.record("Button");
  v("button", b.button);
  v("pressed", b.pressed);
}

struct Wheel {
  int32_t dx = 0;
  int32_t dy = 0;
  friend bool operator==(const Wheel&, const Wheel&) = default;
};
void fields(auto& v, MaybeConst<Wheel> auto& w) {
  v.record("Wheel");
  v("dx", w.dx);
  v("dy", w.dy);
}

struct Key {
  uint32_t scan_code = 0;
  bool pressed = false;
  friend bool operator==(const Key&, const Key&) = default;
};
void fields(auto& v, MaybeConst<Key> auto& k) {
  v.record("Key");
  v("scan_code", k.scan_code);
  v("pressed", k.pressed);
}

struct CtrlAltDel {
  friend bool operator==(const CtrlAltDel&, const CtrlAltDel&) = default;
};
void fields(auto& v, MaybeConst<CtrlAltDel> auto&) {
  v.record("CtrlAltDel");
}

}  // namespace input

// One input action of the viewer's user, for the host.
struct InputEvent {
  using PointerMove = input::PointerMove;
  using Button = input::Button;
  using Wheel = input::Wheel;
  using Key = input::Key;
  using CtrlAltDel = input::CtrlAltDel;

  // Variants 1 and 5 of the wire choice belong to other senders; the viewer neither sends
  // nor reads them.
  std::variant<PointerMove, Button, Wheel, Key, CtrlAltDel> event;

  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};
void fields(auto& v, MaybeConst<InputEvent> auto& e) {
  v.choice(e.event, Unheld<1, 5>{});
}

// The input lane's message.
std::vector<uint8_t> input_event_to_bytes(const InputEvent& event);

}  // namespace tavren::protocol
