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

// The variants live outside the message type, which names them as members: a nested
// class with member initialisers cannot be a default-constructed std::variant member.
namespace input {

struct PointerMove {
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t monitor = 0;
  friend bool operator==(const PointerMove&, const PointerMove&) = default;
};

struct Button {
  MouseButton button;
  bool pressed = false;
  friend bool operator==(const Button&, const Button&) = default;
};

struct Wheel {
  int32_t dx = 0;
  int32_t dy = 0;
  friend bool operator==(const Wheel&, const Wheel&) = default;
};

struct Key {
  uint32_t scan_code = 0;
  bool pressed = false;
  friend bool operator==(const Key&, const Key&) = default;
};

struct CtrlAltDel {
  friend bool operator==(const CtrlAltDel&, const CtrlAltDel&) = default;
};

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

uint64_t encoded_size(const MouseButton& button);
void encode(Writer& w, const MouseButton& button);
void decode(Reader& r, MouseButton& button);
uint64_t encoded_size(const InputEvent& event);
void encode(Writer& w, const InputEvent& event);
void decode(Reader& r, InputEvent& event);

// The input lane's message.
std::vector<uint8_t> input_event_to_bytes(const InputEvent& event);

}  // namespace tavren::protocol
