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

// One clipboard update on the clipboard lane.
struct ClipboardWire {
  ClipboardForm form = ClipboardForm::Plain;
  std::vector<uint8_t> bytes;

  friend bool operator==(const ClipboardWire&, const ClipboardWire&) = default;
};

// Asks the host to type a text.
struct TypeTextRequest {
  std::string text;

  friend bool operator==(const TypeTextRequest&, const TypeTextRequest&) = default;
};

// The variants live outside the message type, which names them as members: a nested
// class with member initialisers cannot be a default-constructed std::variant member.
namespace type_text_reply {

struct Typed {
  uint32_t chars = 0;
  friend bool operator==(const Typed&, const Typed&) = default;
};

struct Refused {
  uint32_t typed = 0;  // characters typed before the host stopped
  std::string reason;
  friend bool operator==(const Refused&, const Refused&) = default;
};

}  // namespace type_text_reply

// The host's answer to a TypeTextRequest.
struct TypeTextReply {
  using Typed = type_text_reply::Typed;
  using Refused = type_text_reply::Refused;

  std::variant<Typed, Refused> reply;

  friend bool operator==(const TypeTextReply&, const TypeTextReply&) = default;
};

// Attaches the session's lanes to a direct connection.
struct AttachRequest {
  SessionId session;
  std::string media_token;

  friend bool operator==(const AttachRequest&, const AttachRequest&) = default;
};

enum class AttachReply : uint32_t { Attached = 0, Refused = 1 };

uint64_t encoded_size(ClipboardForm);
void encode(Writer& w, ClipboardForm form);
void decode(Reader& r, ClipboardForm& form);
uint64_t encoded_size(const ClipboardWire& wire);
void encode(Writer& w, const ClipboardWire& wire);
void decode(Reader& r, ClipboardWire& wire);
uint64_t encoded_size(const TypeTextRequest& request);
void encode(Writer& w, const TypeTextRequest& request);
void decode(Reader& r, TypeTextRequest& request);
uint64_t encoded_size(const TypeTextReply& reply);
void encode(Writer& w, const TypeTextReply& reply);
void decode(Reader& r, TypeTextReply& reply);
uint64_t encoded_size(const AttachRequest& request);
void encode(Writer& w, const AttachRequest& request);
void decode(Reader& r, AttachRequest& request);
uint64_t encoded_size(AttachReply);
void encode(Writer& w, AttachReply reply);
void decode(Reader& r, AttachReply& reply);

std::vector<uint8_t> type_request_to_bytes(std::string_view text);
std::vector<uint8_t> clipboard_wire_to_bytes(const ClipboardWire& wire);
std::vector<uint8_t> attach_request_to_bytes(const AttachRequest& request);

Result<TypeTextReply> decode_type_text_reply(std::span<const uint8_t> frame);
Result<ClipboardWire> decode_clipboard_wire(std::span<const uint8_t> frame);
Result<AttachReply> decode_attach_reply(std::span<const uint8_t> frame);

}  // namespace tavren::protocol
