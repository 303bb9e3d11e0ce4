#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "media/clipboard/clipboard.hpp"
#include "platform/error.hpp"
#include "protocol/media/media_host_messages.hpp"

namespace tavren::media {

// One session's clipboard synchronisation: the granted direction, the local clipboard, and
// the last text seen either way (in its LF form), which keeps an update from echoing.
struct ClipboardState {
  protocol::ClipboardDirection direction = protocol::ClipboardDirection::None;
  std::unique_ptr<Clipboard> clipboard;
  std::optional<std::string> last;
};

// Why a host text was not applied; the text is the log's `reason`.
enum class ClipboardRefusal { DirectionNotPermitted, PayloadTooLarge };
std::string_view refusal_reason(ClipboardRefusal refusal);

bool may_send_local_text(protocol::ClipboardDirection direction);
bool may_apply_host_text(protocol::ClipboardDirection direction);

// The local text in its LF form when it should go to the host: sending is allowed, it is
// not empty, within the size limit, and differs from `last` (which it then becomes).
std::optional<std::string> clipboard_text_is_new(ClipboardState& state, std::string_view text);
// Reads the local clipboard only when sending is allowed.
std::optional<std::string> read_local_clipboard(ClipboardState& state);

// Checks a host text and records its LF form as `last`.
std::variant<std::string, ClipboardRefusal> accept_remote_text(ClipboardState& state,
                                                               std::string_view text);
// Writes an accepted host text to the local clipboard with CR LF line ends.
std::optional<ClipboardRefusal> apply_remote_clipboard(ClipboardState& state,
                                                       std::string_view text);

}  // namespace tavren::media
