/*
 * Writes and reads the JSON line that carries a token and an optional item between launches, and
 * compares tokens.
 */
#include "desktop/instance/wire.hpp"

#include <array>
#include <cstdint>

#include "json/fields.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace tavren::desktop {
namespace {

// The order is part of the parsing: parse_wire gets a field's index from this table, 0 for the
// token and 1 for `open`.
constexpr std::array<json::Field, 2> kWireFields{{{"token"}, {"open", json::Absent::None}}};
constexpr json::RecordShape kWireShape{"struct Wire", kWireFields};

}  // namespace

std::string encode_wire(const Wire& wire) {
  json::Writer writer;
  writer.begin_object()
      .key("token")
      .string(wire.token)
      .key("open")
      .optional(wire.open, [](json::Writer& w, const std::string& text) { w.string(text); });
  writer.end_object();
  return writer.text() + "\n";
}

std::optional<Wire> parse_wire(std::string_view text) {
  Wire wire;
  const Status read = json::read_document(text, [&](json::Reader& reader) -> Status {
    // Anything but an object, such as an array or a bare string, is turned away before the record
    // is read.
    if (reader.peek_byte() != '{') return reader.invalid_type("an object");
    return json::read_record(reader, kWireShape, [&](size_t index) -> Status {
      if (index == 0) return json::read_into(reader, wire.token);
      return json::read_optional(reader, wire.open);
    });
  });
  // A failed read may have filled part of `wire`, which is dropped here.
  if (!read.ok()) return std::nullopt;
  return wire;
}

bool tokens_match(std::string_view offered, std::string_view own) {
  // Unequal lengths end at once; only the comparison of contents runs to the end.
  if (offered.size() != own.size()) return false;
  uint8_t difference = 0;
  for (size_t i = 0; i < own.size(); ++i) {
    // Differing bits are gathered and never cleared: 'a' (0x61) against 'c' (0x63) leaves 0x02, so
    // the result stays non-zero whatever follows.
    difference |= static_cast<uint8_t>(offered[i] ^ own[i]);
  }
  // Keeps the compiler from ending the loop at the first difference.
  volatile uint8_t settled = difference;
  return settled == 0;
}

}  // namespace tavren::desktop
