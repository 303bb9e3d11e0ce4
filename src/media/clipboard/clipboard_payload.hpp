#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "protocol/media/lanes.hpp"

namespace tavren::media {

// The longest clipboard text either side moves, in UTF-8 bytes after decompression.
inline constexpr size_t kClipboardTextLimit = 1'048'576;
// The longest clipboard lane message body.
inline constexpr uint32_t kClipboardMessageLimit = 2'097'152;
// Shorter texts go as they are: compressing them gains too little.
inline constexpr size_t kClipboardCompressFrom = 256;

// The text as it goes on the lane: compressed with zstd (level 1) only from 256 bytes and
// only when the frame comes out strictly shorter than the text.
protocol::ClipboardWire encode_clipboard_payload(std::string_view text);

// The text of a payload, at most `limit` bytes of valid UTF-8. Decompression stops after
// `limit` + 1 bytes of output whatever the frame declares, and refuses frames whose window
// would need more memory than a text within the limit ever does.
Result<std::string> decode_clipboard_payload(const protocol::ClipboardWire& wire,
                                             size_t limit = kClipboardTextLimit);

}  // namespace tavren::media
