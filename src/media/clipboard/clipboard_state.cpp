/*
 * Decides which clipboard texts may cross between client and host, and stops a text from bouncing
 * back. Both directions share state.last, the latest text sent or received with its line ends
 * normalized. Local text passes only if it differs from that, and host text replaces it before
 * being written to the clipboard.
 */
#include "media/clipboard/clipboard_state.hpp"

#include "media/clipboard/clipboard_payload.hpp"
#include "media/clipboard/line_ends.hpp"

namespace tavren::media {

using protocol::ClipboardDirection;

std::string_view refusal_reason(ClipboardRefusal refusal) {
  switch (refusal) {
    case ClipboardRefusal::DirectionNotPermitted:
      return "clipboard direction not permitted";
    case ClipboardRefusal::PayloadTooLarge:
      return "clipboard payload too large";
  }
  // Reached only by a value outside the enum; with no default case, compilers can warn when a new
  // refusal lacks its text.
  return "clipboard update refused";
}

bool may_send_local_text(ClipboardDirection direction) {
  return direction == ClipboardDirection::ClientToHost || direction == ClipboardDirection::Both;
}

bool may_apply_host_text(ClipboardDirection direction) {
  return direction == ClipboardDirection::HostToClient || direction == ClipboardDirection::Both;
}

// Returns the normalized text and records it at once, so asking again with the same text gives
// nothing. Empty, over-long or not permitted text leaves state.last as it was.
std::optional<std::string> clipboard_text_is_new(ClipboardState& state, std::string_view text) {
  if (!may_send_local_text(state.direction) || text.empty()) return std::nullopt;
  std::string normal = normalize_line_ends(text);
  // Measured after normalizing, unlike the check on host text, which counts the bytes as received.
  if (normal.size() > kClipboardTextLimit) return std::nullopt;
  if (state.last == normal) return std::nullopt;
  state.last = normal;
  return normal;
}

std::optional<std::string> read_local_clipboard(ClipboardState& state) {
  // The direction is checked first, so the clipboard is not opened for a text that could not be
  // sent.
  if (!may_send_local_text(state.direction) || !state.clipboard) return std::nullopt;
  const auto text = state.clipboard->read_clipboard_text();
  if (!text) return std::nullopt;
  return clipboard_text_is_new(state, *text);
}

std::variant<std::string, ClipboardRefusal> accept_remote_text(ClipboardState& state,
                                                               std::string_view text) {
  // Both refusals come before state.last changes, so a refused text does not affect later local
  // reads.
  if (!may_apply_host_text(state.direction)) return ClipboardRefusal::DirectionNotPermitted;
  if (text.size() > kClipboardTextLimit) return ClipboardRefusal::PayloadTooLarge;
  // Kept in the form local reads are compared in, so a host text with CR LF line ends
  // does not come back as a new local text.
  state.last = normalize_line_ends(text);
  return std::string(text);
}

std::optional<ClipboardRefusal> apply_remote_clipboard(ClipboardState& state,
                                                       std::string_view text) {
  // Records the text before the write below, so a later local read of it compares equal and is not
  // sent back.
  auto accepted = accept_remote_text(state, text);
  if (const auto* refusal = std::get_if<ClipboardRefusal>(&accepted)) return *refusal;
  // Without a clipboard the text still counts as accepted and is remembered.
  if (state.clipboard)
    state.clipboard->write_clipboard_text(to_crlf(std::get<std::string>(accepted)));
  return std::nullopt;
}

}  // namespace tavren::media
