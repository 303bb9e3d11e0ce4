#include "protocol/media/lanes.hpp"

#include "protocol/overloaded.hpp"

namespace tavren::protocol {

uint64_t encoded_size(ClipboardForm) {
  return 4;
}
void encode(Writer& w, ClipboardForm form) {
  w.variant(static_cast<uint32_t>(form));
}
void decode(Reader& r, ClipboardForm& form) {
  decode_enum(r, form, 2);
}

uint64_t encoded_size(const ClipboardWire& wire) {
  return 4 + encoded_size(wire.bytes);
}
void encode(Writer& w, const ClipboardWire& wire) {
  encode(w, wire.form);
  encode(w, wire.bytes);
}
void decode(Reader& r, ClipboardWire& wire) {
  decode(r, wire.form);
  decode(r, wire.bytes);
}

uint64_t encoded_size(const TypeTextRequest& request) {
  return encoded_size(request.text);
}
void encode(Writer& w, const TypeTextRequest& request) {
  encode(w, request.text);
}
void decode(Reader& r, TypeTextRequest& request) {
  decode(r, request.text);
}

uint64_t encoded_size(const TypeTextReply& reply) {
  return 4 +
         std::visit(Overloaded{
                        [](const TypeTextReply::Typed&) -> uint64_t { return 4; },
                        [](const TypeTextReply::Refused& f) { return 4 + encoded_size(f.reason); },
                    },
                    reply.reply);
}
void encode(Writer& w, const TypeTextReply& reply) {
  w.variant(static_cast<uint32_t>(reply.reply.index()));
  std::visit(Overloaded{
                 [&](const TypeTextReply::Typed& t) { w.u32(t.chars); },
                 [&](const TypeTextReply::Refused& f) {
                   w.u32(f.typed);
                   w.text(f.reason);
                 },
             },
             reply.reply);
}
void decode(Reader& r, TypeTextReply& reply) {
  switch (r.variant(2)) {
    case 0:
      reply.reply = TypeTextReply::Typed{r.u32()};
      return;
    case 1: {
      TypeTextReply::Refused refused;
      refused.typed = r.u32();
      refused.reason = r.text();
      reply.reply = std::move(refused);
      return;
    }
    default:
      return;
  }
}

uint64_t encoded_size(const AttachRequest& request) {
  return encoded_size(request.session) + encoded_size(request.media_token);
}
void encode(Writer& w, const AttachRequest& request) {
  encode(w, request.session);
  encode(w, request.media_token);
}
void decode(Reader& r, AttachRequest& request) {
  decode(r, request.session);
  decode(r, request.media_token);
}

uint64_t encoded_size(AttachReply) {
  return 4;
}
void encode(Writer& w, AttachReply reply) {
  w.variant(static_cast<uint32_t>(reply));
}
void decode(Reader& r, AttachReply& reply) {
  decode_enum(r, reply, 2);
}

std::vector<uint8_t> type_request_to_bytes(std::string_view text) {
  Writer w(8 + text.size());
  w.text(text);
  return std::move(w).finish();
}

std::vector<uint8_t> clipboard_wire_to_bytes(const ClipboardWire& wire) {
  return encode(wire);
}

std::vector<uint8_t> attach_request_to_bytes(const AttachRequest& request) {
  return encode(request);
}

Result<TypeTextReply> decode_type_text_reply(std::span<const uint8_t> frame) {
  return decode<TypeTextReply>(frame);
}

Result<ClipboardWire> decode_clipboard_wire(std::span<const uint8_t> frame) {
  return decode<ClipboardWire>(frame);
}

Result<AttachReply> decode_attach_reply(std::span<const uint8_t> frame) {
  return decode<AttachReply>(frame);
}

}  // namespace tavren::protocol
