#pragma once

// Messages of the media lanes: clipboard, type-the-clipboard and lane attach.

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "protocol/binary/binary.hpp"
#include "protocol/identifiers.hpp"

namespace tavren::protocol {

enum class ClipboardForm : uint32_t {
  Plain = 0,  // the text's UTF-8 bytes
  Zstd = 1,   // one zstd frame holding the text's UTF-8 bytes
};
inline constexpr auto kClipboardFormNames = std::to_array<std::string_view>({"Plain", "Zstd"});
constexpr std::span<const std::string_view> enumerator_names(ClipboardForm) {
  return kClipboardFormNames;
}

// One clipboard update on the clipboard lane.
struct ClipboardWire {
  ClipboardForm form = ClipboardForm::Plain;
  std::vector<uint8_t> bytes;

  friend bool operator==(const ClipboardWire&, const ClipboardWire&) = default;
};
void fields(auto& v, MaybeConst<ClipboardWire> auto& w) {
  v.record("ClipboardWire");
  v("form", w.form);
  v("bytes", w.bytes);
}

// Asks the host to type a text.
struct TypeTextRequest {
  std::string text;

  friend bool operator==(const TypeTextRequest&, const TypeTextRequest&) = default;
};
void fields(auto& v, MaybeConst<TypeTextRequest> auto& r) {
  v.record("TypeTextRequest");
  v.secret("text", r.text);
}

// The variants live outside the message type, which names them as members: a nested
// class with member initialisers cannot be a default-constructed std::variant member.
namespace type_text_reply {

struct Typed {
  uint32_t chars = 0;
  friend bool operator==(const Typed&, const Typed&) = default;
};
void fields(auto& v, MaybeConst<Typed> auto& t) {
  v.record("Typed");
  v("chars", t.chars);
}

struct Refused {
  uint32_t typed = 0;  // characters typed before the host stopped
  std::string reason;
  friend bool operator==(const Refused&, const Refused&) = default;
};
void fields(auto& v, MaybeConst<Refused> auto& r) {
  v.record("Refused");
  v("typed", r.typed);
  v("reason", r.reason);
}

}  // namespace type_text_reply

// The host's answer to a TypeTextRequest.
struct TypeTextReply {
  using Typed = type_text_reply::Typed;
  using Refused = type_text_reply::Refused;

  std::variant<Typed, Refused> reply;

  friend bool operator==(const TypeTextReply&, const TypeTextReply&) = default;
};
void fields(auto& v, MaybeConst<TypeTextReply> auto& r) {
  v.choice(r.reply);
}

// Attaches the session's lanes to a direct connection.
struct AttachRequest {
  SessionId session;
  std::string media_token;

  friend bool operator==(const AttachRequest&, const AttachRequest&) = default;
};
void fields(auto& v, MaybeConst<AttachRequest> auto& r) {
  v.record("AttachRequest");
  v("session", r.session);
  v.secret("media_token", r.media_token);
}

enum class AttachReply : uint32_t { Attached = 0, Refused = 1 };
inline constexpr auto kAttachReplyNames = std::to_array<std::string_view>({"Attached", "Refused"});
constexpr std::span<const std::string_view> enumerator_names(AttachReply) {
  return kAttachReplyNames;
}

std::vector<uint8_t> type_request_to_bytes(std::string_view text);
std::vector<uint8_t> clipboard_wire_to_bytes(const ClipboardWire& wire);
std::vector<uint8_t> attach_request_to_bytes(const AttachRequest& request);

Result<TypeTextReply> decode_type_text_reply(std::span<const uint8_t> frame);
Result<ClipboardWire> decode_clipboard_wire(std::span<const uint8_t> frame);
Result<AttachReply> decode_attach_reply(std::span<const uint8_t> frame);

}  // namespace tavren::protocol
