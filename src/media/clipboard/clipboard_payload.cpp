/*
 * Turns clipboard text into its wire form and back. Encoding cannot fail: it uses zstd when that
 * saves bytes and plain bytes otherwise. Decoding treats the size limit as binding for both forms,
 * then checks that the result is UTF-8, and reports each failure as an error.
 */
#include "media/clipboard/clipboard_payload.hpp"

#include <fmt/format.h>

#include "media/clipboard/native/zstd_handles.hpp"
#include "platform/text.hpp"

namespace tavren::media {
namespace {

constexpr int kCompressionLevel = 1;
// An 8 MiB window covers every standard level on a 1 MiB text; larger windows only serve
// to make the decoder allocate.
constexpr int kWindowLogMax = 23;

std::optional<std::vector<uint8_t>> compress_text(std::string_view text) {
  // ZSTD_compressBound is the worst-case size, so the frame always has room; the unused tail is
  // cut off afterwards.
  std::vector<uint8_t> frame(ZSTD_compressBound(text.size()));
  const size_t written =
      ZSTD_compress(frame.data(), frame.size(), text.data(), text.size(), kCompressionLevel);
  if (ZSTD_isError(written)) return std::nullopt;
  frame.resize(written);
  return frame;
}

Result<std::string> decompress_bounded(std::span<const uint8_t> frame, size_t limit) {
  ZstdDecompressContext context(ZSTD_createDCtx());
  if (!context) return Error("zstd could not make a decompression context");
  // Frames that need a window above 2^23 bytes make ZSTD_decompressStream fail, before a buffer of
  // that size is allocated.
  ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kWindowLogMax);

  // One byte past the limit tells an over-long text from one that just fits.
  std::string text(limit + 1, '\0');
  ZSTD_inBuffer in{frame.data(), frame.size(), 0};
  ZSTD_outBuffer out{text.data(), text.size(), 0};
  for (;;) {
    // Kept to notice a call that neither reads nor writes, which would otherwise loop forever.
    const size_t in_before = in.pos;
    const size_t out_before = out.pos;
    const size_t hint = ZSTD_decompressStream(context.get(), &out, &in);
    if (ZSTD_isError(hint)) {
      return Error(fmt::format("the zstd frame does not decompress: {}", ZSTD_getErrorName(hint)));
    }
    // Must come before the two checks below. With a limit of 4, a 5-byte text fills the buffer and
    // may complete the frame in the same call, and would then pass as valid.
    if (out.pos > limit) return Error(fmt::format("the text is longer than {} bytes", limit));
    if (hint == 0) break;  // the frame is complete
    // The output still has room here, so zstd has written all it could; with the input used up,
    // the frame must be cut short.
    if (in.pos == in.size || (in.pos == in_before && out.pos == out_before)) {
      return Error("the zstd frame ends before its content");
    }
  }
  // Exactly one frame is allowed, so a second one after it is refused too.
  if (in.pos != in.size) return Error("bytes follow the zstd frame");
  text.resize(out.pos);
  return text;
}

}  // namespace

protocol::ClipboardWire encode_clipboard_payload(std::string_view text) {
  const auto plain = [&] {
    return protocol::ClipboardWire{protocol::ClipboardForm::Plain,
                                   std::vector<uint8_t>(text.begin(), text.end())};
  };
  if (text.size() < kClipboardCompressFrom) return plain();
  auto frame = compress_text(text);
  // A frame of equal length also goes plain, since it would save nothing.
  if (!frame || frame->size() >= text.size()) return plain();
  return {protocol::ClipboardForm::Zstd, std::move(*frame)};
}

Result<std::string> decode_clipboard_payload(const protocol::ClipboardWire& wire, size_t limit) {
  std::string text;
  switch (wire.form) {
    case protocol::ClipboardForm::Zstd: {
      TAVREN_ASSIGN_OR_RETURN(text, decompress_bounded(wire.bytes, limit));
      break;
    }
    case protocol::ClipboardForm::Plain:
      // Checked before the copy, so an over-long payload is never duplicated.
      if (wire.bytes.size() > limit) {
        return Error(fmt::format("the text is longer than {} bytes", limit));
      }
      text.assign(wire.bytes.begin(), wire.bytes.end());
      break;
    default:
      return Error("unknown clipboard form");
  }
  // Done last and for both forms, because compressed bytes say nothing about the text inside.
  if (!platform::is_valid_utf8(text)) return Error("the text is not UTF-8");
  return text;
}

}  // namespace tavren::media
