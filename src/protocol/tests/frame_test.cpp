/*
 * Pins the wire format of length-prefixed frames: a four-byte big-endian length, then the body.
 * Control frames have a fixed limit, media frames a limit passed by the caller, and the binary
 * header is bounded just by its 32 bits. Limits are tried on both sides, and refusal texts are
 * compared word for word, so rewording a message breaks these tests too.
 */
#include "protocol/frame.hpp"

#include <gtest/gtest.h>

namespace tavren::protocol {
namespace {

TEST(Frame, HeaderIsBigEndian) {
  // The third byte weighs 256; read as little-endian, the same bytes would give 65536.
  EXPECT_EQ(frame_length({0x00, 0x00, 0x01, 0x00}), 256u);
  EXPECT_EQ(frame_header(0x01020304), (FrameHeader{1, 2, 3, 4}));
  EXPECT_EQ(frame_length(frame_header(UINT32_MAX)), UINT32_MAX);
}

TEST(Frame, ControlFramesAtMostOneMebibyte) {
  auto frame = build_control_frame("\"Bye\"");
  ASSERT_TRUE(frame);
  // The prefix counts the five body bytes, quotes included, and leaves out its own four.
  EXPECT_EQ(*frame, (std::vector<uint8_t>{0, 0, 0, 5, '"', 'B', 'y', 'e', '"'}));
  auto empty = build_control_frame("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 4u);

  // The limit covers the body alone: 1048576 bytes pass and make a frame of 1048580.
  const std::string limit(MAX_FRAME_LEN, 'x');
  auto largest = build_control_frame(limit);
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->size(), MAX_FRAME_LEN + 4);

  auto too_large = build_control_frame(limit + "x");
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().message(), "frame length 1048577 exceeds MAX_FRAME_LEN");
  const FrameError* detail = too_large.error().find<FrameError>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(*detail, FrameError{FrameError::TooLarge{1048577}});
  EXPECT_EQ((FrameError{FrameError::Json{"bad", 0, 0}}).message(), "json error: bad");
}

TEST(Frame, ReadersRefuseOversizedHeaders) {
  auto at_limit = read_control_frame_length(frame_header(MAX_FRAME_LEN));
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ(*at_limit, MAX_FRAME_LEN);
  auto over = read_control_frame_length(frame_header(MAX_FRAME_LEN + 1));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message(), "frame too large: 1048577 bytes");

  auto media = read_media_frame_length(frame_header(64), kAttachReplyFrameBound);
  ASSERT_TRUE(media.ok());
  EXPECT_EQ(*media, 64u);
  auto big = read_media_frame_length(frame_header(65), kAttachReplyFrameBound);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message(), "media frame too large: 65 bytes (max 64)");
  // A length of zero is accepted, so callers must cope with an empty media frame.
  auto zero = read_media_frame_length(frame_header(0), kMediaStreamFrameBound);
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(*zero, 0u);
}

TEST(Frame, BinaryHeaderRefusesLengthsBeyondThirtyTwoBits) {
  auto header = binary_frame_header(300);
  ASSERT_TRUE(header);
  EXPECT_EQ(*header, (FrameHeader{0, 0, 1, 0x2C}));
  // 2^32 is the first length that four bytes cannot hold; cut to 32 bits it would become 0.
  EXPECT_FALSE(binary_frame_header(uint64_t{1} << 32));
}

}  // namespace
}  // namespace tavren::protocol
