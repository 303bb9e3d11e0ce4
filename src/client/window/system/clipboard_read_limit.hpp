#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/clipboard.hpp"

namespace tavren::client {

// A clipboard read takes no more than this many UTF-16 units (2 MiB of them), which bounds
// the work a huge clipboard causes.
inline constexpr size_t kClipboardReadUnits = platform::kClipboardReadUnits;
// No UTF-16 unit takes more than three UTF-8 bytes, so a text cut after this many bytes still
// holds every character the unit limit lets through, with room for the next one.
inline constexpr size_t kClipboardReadBytes = 4 * kClipboardReadUnits;

// The longest start of the UTF-8 text that is at most `max_units` UTF-16 units long, cut
// between characters. The scan stops at the cut. A byte that starts no valid sequence
// counts as one unit, as the U+FFFD it will become.
std::string_view clip_to_utf16_units(std::string_view utf8, size_t max_units);

// The text a read hands over, made from the bytes the window system gave (at most
// kClipboardReadBytes of them): valid UTF-8 of at most kClipboardReadUnits units. Whatever
// is not UTF-8, an encoded surrogate too, becomes one U+FFFD per broken sequence, so the
// host is never sent text it must refuse.
std::string repaired_clipboard_text(std::string_view bytes);

}  // namespace tavren::client
