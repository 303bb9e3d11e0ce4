/*
 * Converts the lane messages to and from bytes. Most calls go straight to the generic field-list
 * encoding and decoding; the type request is instead written by hand from a borrowed text.
 */
#include "protocol/media/lanes.hpp"

namespace tavren::protocol {

std::vector<uint8_t> type_request_to_bytes(std::string_view text) {
  // The first pass only measures, so the writer starts with the exact size.
  SizeCounter size;
  size.text(text);
  Writer w(size.size());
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
