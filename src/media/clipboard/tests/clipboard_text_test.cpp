/*
 * Tests the clipboard text path from line ends through the wire payload to the session state. The
 * payload tests build wire values with zstd directly or by hand, so the decoder is checked against
 * input that the project's encoder did not make. The state tests run over an in-memory clipboard,
 * whose recorded reads and writes show what reached the local side.
 */
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zstd.h>

#include "media/clipboard/clipboard_payload.hpp"
#include "media/clipboard/clipboard_state.hpp"
#include "media/clipboard/in_memory_clipboard.hpp"
#include "media/clipboard/line_ends.hpp"
#include "support/allocation_watch.hpp"
#include "support/result_matchers.hpp"

namespace tavren::media {
namespace {

using protocol::ClipboardDirection;
using protocol::ClipboardForm;
using protocol::ClipboardWire;
using tavren::testing::HasError;
using tavren::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

// The text of an ok result; the error's chain otherwise.
std::string text_of(const Result<std::string>& result) {
  return result.ok() ? result.value() : "error: " + result.error().full();
}

// The mixed case "\r\r\n\n" holds three line ends: a lone CR, a CR LF pair and a lone LF. "\n\r"
// is two, since only CR followed by LF counts as a pair.
TEST(LineEnds, EveryLineEndBecomesOneLfOrOneCrLf) {
  struct Case {
    std::string text, lf, crlf;
  };
  const Case cases[] = {
      {"a\nb", "a\nb", "a\r\nb"},
      {"x\ry", "x\ny", "x\r\ny"},
      {"a\r\nb", "a\nb", "a\r\nb"},
      {"\r\r\n\n", "\n\n\n", "\r\n\r\n\r\n"},
      {"\n\r", "\n\n", "\r\n\r\n"},
      {"end\r", "end\n", "end\r\n"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_line_ends(c.text), c.lf) << c.text;
    EXPECT_EQ(to_crlf(c.text), c.crlf) << c.text;
  }
}

// Pseudo-random bytes that zstd cannot shorten. The fixed seed gives the same bytes on each run,
// so tests that depend on the compressed length do not vary.
std::string incompressible(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, ' ');
  for (auto& c : bytes)
    c = static_cast<char>(random());
  return bytes;
}

// Decompresses with zstd itself, independently of the code under test. The output buffer is sized
// from the frame header, so the frame must declare its content size.
std::string zstd_content(const std::vector<uint8_t>& frame) {
  const auto size = ZSTD_getFrameContentSize(frame.data(), frame.size());
  std::string out(size, '\0');
  const size_t got = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
  EXPECT_FALSE(ZSTD_isError(got));
  out.resize(got);
  return out;
}

// Pins both conditions for compression. 255 equal bytes would shrink well but stay plain for being
// under the threshold, while 256 are compressed. 300 bytes of noise pass the threshold and still
// go out plain, byte for byte, because compressing them gains nothing.
TEST(ClipboardPayload, CompressesFrom256BytesAndOnlyWhenItIsShorter) {
  EXPECT_EQ(encode_clipboard_payload(std::string(255, 'a')).form, ClipboardForm::Plain);

  const std::string repeated(256, 'a');
  const auto compressed = encode_clipboard_payload(repeated);
  ASSERT_EQ(compressed.form, ClipboardForm::Zstd);
  EXPECT_LT(compressed.bytes.size(), repeated.size());
  EXPECT_EQ(zstd_content(compressed.bytes), repeated);

  const std::string noise = incompressible(300);
  const auto plain = encode_clipboard_payload(noise);
  EXPECT_EQ(plain.form, ClipboardForm::Plain);
  EXPECT_EQ(std::string(plain.bytes.begin(), plain.bytes.end()), noise);
}

ClipboardWire plain_wire(const std::string& text) {
  return {ClipboardForm::Plain, std::vector<uint8_t>(text.begin(), text.end())};
}

ClipboardWire zstd_wire(const std::string& text) {
  // The buffer starts at zstd's worst-case size for this input and is then cut to the length
  // actually written, as leftover bytes would count as data after the frame.
  std::vector<uint8_t> frame(ZSTD_compressBound(text.size()));
  frame.resize(ZSTD_compress(frame.data(), frame.size(), text.data(), text.size(), 3));
  return {ClipboardForm::Zstd, std::move(frame)};
}

// The limit is inclusive and applies to the decoded text: the over-limit run of 'q' compresses to
// a small frame and is refused all the same. An empty text in zstd form is still a valid frame and
// decodes to "".
TEST(ClipboardPayload, DecodesTextsUpToTheLimitInBothForms) {
  const std::string at_limit(kClipboardTextLimit, 'q');
  const std::string over_limit(kClipboardTextLimit + 1, 'q');
  EXPECT_EQ(text_of(decode_clipboard_payload(plain_wire(at_limit))), at_limit);
  EXPECT_THAT(decode_clipboard_payload(plain_wire(over_limit)), HasError("longer than"));
  EXPECT_EQ(text_of(decode_clipboard_payload(zstd_wire(at_limit))), at_limit);
  EXPECT_THAT(decode_clipboard_payload(zstd_wire(over_limit)), HasError("longer than"));
  EXPECT_EQ(text_of(decode_clipboard_payload(zstd_wire(""))), "");
}

TEST(ClipboardPayload, RefusesWhatIsNotOneFrameOfUtf8) {
  // The noise at the end keeps the frame from being a mere handful of bytes, so cutting three off
  // leaves a frame that begins properly and stops early.
  auto truncated = zstd_wire(std::string(5000, 'z') + incompressible(100));
  truncated.bytes.resize(truncated.bytes.size() - 3);
  // A complete frame with one extra byte behind it; the decoder must not ignore what follows the
  // frame.
  auto trailing = zstd_wire("text");
  trailing.bytes.push_back(0);
  // 0xC3 opens a two-byte UTF-8 sequence, and the text ends before its second byte.
  const std::string not_utf8 = "caf\xC3";
  struct Case {
    const char* name;
    ClipboardWire wire;
    const char* error;
  };
  const Case cases[] = {
      {"plain not UTF-8", plain_wire(not_utf8), "not UTF-8"},
      {"zstd not UTF-8", zstd_wire(not_utf8), "not UTF-8"},
      {"not zstd", ClipboardWire{ClipboardForm::Zstd, plain_wire("not a zstd frame").bytes},
       "does not decompress"},
      {"truncated", truncated, "ends before"},
      {"trailing bytes", trailing, "follow"},
      {"empty zstd", ClipboardWire{ClipboardForm::Zstd, {}}, "ends before"},
      {"unknown form", ClipboardWire{static_cast<ClipboardForm>(2), {}}, "unknown clipboard form"},
  };
  for (const auto& c : cases)
    EXPECT_THAT(decode_clipboard_payload(c.wire), HasError(c.error)) << c.name;
}

// A hand-made frame of RLE blocks: a few bytes on the wire per 128 KiB of output. The
// window is 2^(10 + exponent) bytes; the content size is declared or left out.
std::vector<uint8_t> rle_frame(uint64_t content_size, uint8_t window_exponent,
                               bool declare_size = true) {
  std::vector<uint8_t> frame = {0x28, 0xB5, 0x2F, 0xFD};
  // An eight-byte content size or none, a window descriptor, no checksum.
  frame.push_back(declare_size ? 0xC0 : 0x00);
  // The exponent sits in the upper five bits; the lower three stay zero, which makes the window an
  // exact power of two.
  frame.push_back(static_cast<uint8_t>(window_exponent << 3));
  // The size goes out lowest byte first; without a declared size the loop does not run at all.
  for (int i = 0; declare_size && i < 8; ++i)
    frame.push_back(static_cast<uint8_t>(content_size >> (8 * i)));
  constexpr uint32_t kBlock = 128 * 1024;
  for (uint64_t left = content_size; left > 0;) {
    const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(left, kBlock));
    left -= size;
    // Bit 0 marks the last block, the next two bits hold the RLE type and the size starts at bit
    // 3. For 300,000 bytes the blocks are 131,072, 131,072 and 37,856, and only the third has bit
    // 0 set.
    const uint32_t header = (left == 0 ? 1u : 0u) | (1u << 1) | (size << 3);
    frame.push_back(static_cast<uint8_t>(header));
    frame.push_back(static_cast<uint8_t>(header >> 8));
    frame.push_back(static_cast<uint8_t>(header >> 16));
    // An RLE block carries one byte, which the decoder repeats `size` times, so each block costs
    // four bytes on the wire.
    frame.push_back('a');
  }
  return frame;
}

// A small message must not make the decoder produce or hold a huge output. 4 GiB takes 32,768
// blocks of four bytes, about 128 KiB on the wire, so the message size limit alone does not stop
// it.
TEST(ClipboardPayload, ABombIsRefusedWithBoundedMemory) {
  // Sanity: the hand-made frame is what zstd itself reads.
  const auto small = rle_frame(300'000, 7);
  EXPECT_EQ(zstd_content(small), std::string(300'000, 'a'));

  // Started after the sanity check, so the peak covers the hostile frames and their decoding, not
  // the 300,000-byte comparison above.
  tavren::testing::AllocationWatch watch;
  const ClipboardWire four_gib{ClipboardForm::Zstd, rle_frame(4ull << 30, 7)};
  EXPECT_LT(four_gib.bytes.size(), kClipboardMessageLimit);
  EXPECT_THAT(decode_clipboard_payload(four_gib), HasError("longer than"));

  // Undeclared sizes, the second with a 2 GiB window the decoder would have to hold.
  EXPECT_THAT(
      decode_clipboard_payload(ClipboardWire{ClipboardForm::Zstd, rle_frame(4ull << 30, 7, false)}),
      HasError("longer than"));
  // Only 1000 bytes of content, far from the text limit, so the refusal has to come from the
  // window: 2^(10 + 21) bytes is 2 GiB.
  auto wide = rle_frame(1000, 21, false);
  EXPECT_THAT(decode_clipboard_payload(ClipboardWire{ClipboardForm::Zstd, wide}),
              HasError("does not decompress"));
  // The 16 MiB bound is checked only where allocations can be watched; the refusals above are
  // checked everywhere.
  if (tavren::testing::AllocationWatch::available()) {
    EXPECT_LT(watch.peak_above_start(), 16u << 20);
  }
}

class ClipboardStateTest : public ::testing::Test {
 protected:
  // The returned state owns the clipboard and `local` merely borrows it, so `local` is valid only
  // while that state lives. Each call points it at the newest clipboard.
  ClipboardState make(ClipboardDirection direction) {
    auto clipboard = std::make_unique<InMemoryClipboard>();
    local = clipboard.get();
    return ClipboardState{direction, std::move(clipboard), std::nullopt};
  }
  InMemoryClipboard* local = nullptr;
};

// The clipboard holds "a\r\nb" after the write, while `last` holds "a\nb". The poll that follows
// finds them equal only because it compares LF forms, and so sends nothing.
TEST_F(ClipboardStateTest, AHostTextIsWrittenWithCrLfAndNotSentBack) {
  for (const std::string host_text : {"a\nb", "a\r\nb"}) {
    auto state = make(ClipboardDirection::Both);
    EXPECT_EQ(apply_remote_clipboard(state, host_text), std::nullopt);
    EXPECT_THAT(local->writes(), ElementsAre("a\r\nb"));
    EXPECT_EQ(read_local_clipboard(state), std::nullopt) << host_text;

    // A copy by another program is new once; the second read finds it equal to `last` and gives
    // nothing.
    local->set_text("x\ry");
    EXPECT_THAT(read_local_clipboard(state), Optional(std::string("x\ny")));
    EXPECT_EQ(read_local_clipboard(state), std::nullopt);
  }
}

// Each direction is tried both ways on a fresh state. A forbidden send must not even touch the
// local clipboard, which the read counter shows, and a forbidden host text must leave no write
// behind.
TEST_F(ClipboardStateTest, DirectionDecidesWhatMoves) {
  struct Case {
    ClipboardDirection direction;
    bool sends;
    bool applies;
  };
  const Case cases[] = {
      {ClipboardDirection::None, false, false},
      {ClipboardDirection::HostToClient, false, true},
      {ClipboardDirection::ClientToHost, true, false},
      {ClipboardDirection::Both, true, true},
  };
  for (const auto& c : cases) {
    auto state = make(c.direction);
    local->set_text("local");
    EXPECT_EQ(read_local_clipboard(state).has_value(), c.sends);
    EXPECT_EQ(local->reads(), c.sends ? 1u : 0u) << "the clipboard is read only when sending";
    const auto refusal = apply_remote_clipboard(state, "host");
    if (c.applies) {
      EXPECT_EQ(refusal, std::nullopt);
    } else {
      ASSERT_TRUE(refusal.has_value());
      EXPECT_EQ(refusal_reason(*refusal), "clipboard direction not permitted");
      EXPECT_THAT(local->writes(), IsEmpty());
    }
  }
}

TEST_F(ClipboardStateTest, SizeLimitsAtTheirThresholds) {
  auto state = make(ClipboardDirection::Both);
  // Normalising shortens CR LF, so this text fits only in its LF form.
  const std::string fits = std::string(kClipboardTextLimit - 1, 'x') + "\r\n";
  EXPECT_THAT(clipboard_text_is_new(state, fits), Optional(normalize_line_ends(fits)));
  EXPECT_EQ(clipboard_text_is_new(state, std::string(kClipboardTextLimit + 1, 'y')), std::nullopt);
  EXPECT_EQ(clipboard_text_is_new(state, ""), std::nullopt);

  // Sending drops an oversized text silently, whereas applying one reports a reason and writes
  // nothing.
  const auto refusal = apply_remote_clipboard(state, std::string(kClipboardTextLimit + 1, 'z'));
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal_reason(*refusal), "clipboard payload too large");
  EXPECT_THAT(local->writes(), IsEmpty());
}

}  // namespace
}  // namespace tavren::media
