/*
 * Pins the bytes of the messages that a client and a media host send each other, and checks how a
 * JoinContext becomes a Join. Tables of hex strings fix the layout, round trips carry fuller and
 * extreme values through encoder and decoder, and damaged bytes are matched against the exact
 * error text. The builders candidate, typical_join and accepted supply filled-in values, and the
 * size and offset checks depend on what those values contain.
 */
#include "protocol/media/media_host_messages.hpp"

#include <gtest/gtest.h>

#include "protocol/binary/tests/binary_test_support.hpp"
#include "protocol/media/lanes.hpp"

namespace tavren::protocol {
namespace {

using testing::decode_failure;
using testing::expect_round_trip;
using testing::hex;
using C = ClientToMediaHost;
using H = MediaHostToClient;

// The parse result is dereferenced unchecked, so the address must be in the strict numeric form
// that parse_socket_address takes, with IPv6 in brackets.
Candidate candidate(CandidateKind kind, const char* address) {
  return Candidate{kind, *parse_socket_address(address)};
}

// Leaves reserved_limit unset and holds one IPv4 and one IPv6 candidate, because the size sum in
// JoinFixedPartIsFiftySixBytes adds a 14-byte and a 26-byte entry. Adding a codec or candidate
// here means extending that sum.
Join typical_join() {
  Join join;
  join.build = "1.0.11+0123456789ab";
  join.session = SessionId("sess-42");
  join.media_token = "token";
  join.requested_size = PixelSize{1920, 1080};
  join.window_size = PixelSize{1280, 720};
  join.max_fps = 60;
  join.ten_bit = true;
  join.max_monitors = 2;
  join.codecs = {{VideoCodec::H264, CodecTier::Hardware}, {VideoCodec::Av1, CodecTier::Software}};
  join.datagrams = true;
  join.candidates = {candidate(CandidateKind::Host, "192.0.2.1:5000"),
                     candidate(CandidateKind::ServerReflexive, "[2001:db8::1]:443")};
  join.mapping = NatMapping::PortDependent;
  return join;
}

// Numbers are little-endian and each message opens with a 32-bit variant index. An optional value
// is a tag byte, followed by the value only if the tag is 1: a cap of 60 ends in 01 3C 00 00 00,
// no cap in a single 00. Text has a 64-bit length in front, and Input nests a second index, 3 for
// the message and 6 for the event.
TEST(ClientToMediaHost, WritesTheExactBytes) {
  struct Case {
    C message;
    const char* bytes;
  };
  const Case cases[] = {
      {{C::Bye{}}, "04 00 00 00"},
      {{C::RequestKeyframe{}}, "05 00 00 00"},
      {{C::FrameRateCap{}}, "09 00 00 00 00"},
      {{C::FrameRateCap{60}}, "09 00 00 00 01 3C 00 00 00"},
      {{C::Echo{1}}, "0A 00 00 00 01 00 00 00 00 00 00 00"},
      {{C::RenderTarget{1920, 1080, 2}}, "07 00 00 00 80 07 00 00 38 04 00 00 02 00"},
      {{C::AudioEnabled{true}}, "08 00 00 00 01"},
      {{C::FullResolution{false}}, "0C 00 00 00 00"},
      {{C::Clipboard{"hi"}}, "06 00 00 00 02 00 00 00 00 00 00 00 68 69"},
      {{C::Input{{InputEvent::CtrlAltDel{}}}}, "03 00 00 00 06 00 00 00"},
  };
  for (const Case& c : cases) {
    // The hex text is added to a failure because the rows share this one source line.
    EXPECT_EQ(client_message_to_bytes(c.message), hex(c.bytes)) << c.bytes;
    expect_round_trip(c.message);
  }
}

// With empty texts and lists and unset options, what remains is 4 bytes of index, 24 of text
// lengths, 3 option tags, 4 for ten_bit to reduce_color, 8 for the codec count, 3 for datagrams to
// reserved_flag, 8 for the candidate count and 2 at the end: 56.
TEST(ClientToMediaHost, JoinFixedPartIsFiftySixBytes) {
  Join empty;
  // A default Join has this set, which would make the last byte 01.
  empty.full_resolution = false;
  const auto bytes = client_message_to_bytes({empty});
  EXPECT_EQ(bytes.size(), 56u);
  EXPECT_EQ(bytes,
            hex("00 00 00 00"              // Join
                "00 00 00 00 00 00 00 00"  // build
                "00 00 00 00 00 00 00 00"  // session
                "00 00 00 00 00 00 00 00"  // media_token
                "00 00 00"                 // requested_size, window_size, max_fps
                "00 01 00 00"              // ten_bit, max_monitors, reduce_color
                "00 00 00 00 00 00 00 00"  // codecs
                "00 00 01"                 // datagrams, reserved_limit, reserved_flag
                "00 00 00 00 00 00 00 00"  // candidates
                "00 00"));                 // mapping, full_resolution

  const Join join = typical_join();
  // Only contents are added, since the 56 already include the counts and option tags: 8 for each
  // size, 4 for max_fps, two 4-byte indexes per codec, the two candidates and 4 for the mapping
  // index. With these texts of 19, 7 and 5 bytes the total is 167.
  const uint64_t expected = 56 + join.build.size() + join.session.value.size() +
                            join.media_token.size() + 8 + 8 + 4 + 8 * 2 + 14 + 26 + 4;
  EXPECT_EQ(encoded_size(C{join}), expected);
}

// Without a mapping the tail is its tag 00 and full_resolution 01. With one, the tag 01 is
// followed by the index 01 00 00 00, so the same tail takes 6 bytes instead of 2.
TEST(ClientToMediaHost, JoinEndsWithMappingThenFullResolution) {
  Join join = typical_join();
  join.mapping.reset();
  auto bytes = client_message_to_bytes({join});
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 2, bytes.end()), hex("00 01"));
  join.mapping = NatMapping::PortDependent;
  bytes = client_message_to_bytes({join});
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 6, bytes.end()), hex("01 01 00 00 00 01"));
}

TEST(ClientToMediaHost, RoundTripsEveryVariant) {
  LinkReport report{0.25f, 5000, 4800,       12,        -3, BurstReport{4, 9, 1000, 1},
                    100,   2,    UINT64_MAX, UINT32_MAX};
  Join maximal = typical_join();
  // typical_join leaves this option empty, so it is filled here to take the present branch as
  // well.
  maximal.reserved_limit = UINT32_MAX;
  maximal.mapping = NatMapping::Other;
  const C messages[] = {
      {Join{}},
      {typical_join()},
      {maximal},
      {LinkReport{}},
      {report},
      {C::Audio{}},
      {C::Audio{AudioPacket{UINT64_MAX, 1, AudioCodec::Pcm, 48000, 2, {1, 2, 3}}}},
      {C::Input{{InputEvent::PointerMove{1, 2, 3}}}},
      {C::Input{{InputEvent::Button{MouseButton::extra_button(5), true}}}},
      {C::Input{{InputEvent::Wheel{-120, 120}}}},
      {C::Input{{InputEvent::Key{0x1D, true}}}},
      {C::Clipboard{""}},
      {C::Clipboard{"text \xE2\x82\xAC"}},
      {C::RenderTarget{UINT32_MAX, 0, UINT16_MAX}},
      {C::AudioEnabled{false}},
      {C::FrameRateCap{UINT32_MAX}},
      {C::Echo{UINT64_MAX}},
      {C::FullResolution{true}},
  };
  for (const C& message : messages)
    expect_round_trip(message);
  EXPECT_EQ(encoded_size(C{LinkReport{}}), 39u);
  // The filled report is 20 bytes longer than the default one, because values that are absent by
  // default take up room only once they are set.
  EXPECT_EQ(encoded_size(C{report}), 39u + 4 + 16);
  // Index 6 is the Audio row with three payload bytes; a row inserted above it would point this
  // check at another message.
  EXPECT_EQ(encoded_size(messages[6]), 37u + 3);
}

// Index 13 is past the end, while 11 lies inside the range but is refused with the same text,
// although 16 more bytes follow it. A bool byte other than 0 or 1 is an error too, not taken as
// true.
TEST(ClientToMediaHost, RefusesVariantsItCannotHold) {
  EXPECT_EQ(decode_failure<C>(hex("0D 00 00 00")),
            "invalid value: integer `13`, expected variant index 0 <= i < 13");
  EXPECT_EQ(decode_failure<C>(hex("0B 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")),
            "invalid value: integer `11`, expected variant index 0 <= i < 13");
  EXPECT_EQ(decode_failure<C>(hex("08 00 00 00 02")),
            "invalid u8 while decoding bool, expected 0 or 1, found 2");
}

TEST(MakeJoin, FillsAViewingSessionFromThePreferences) {
  JoinContext context;
  context.build = "b";
  context.session = SessionId("s");
  context.media_token = "t";
  context.requested_size = {1600, 900};
  // Width is packed in the upper 32 bits and height in the lower, which make_join has to split
  // into 1280 and 720.
  context.window_client_size = (uint64_t{1280} << 32) | 720;
  context.gpu_supports_ten_bit = true;
  context.preferences.ten_bit = 1;
  context.preferences.max_monitors = 9;
  context.mapping = NatMapping::EndpointIndependent;

  const Join join = make_join(context);
  EXPECT_EQ(join.requested_size, (PixelSize{1600, 900}));
  EXPECT_EQ(join.window_size, (PixelSize{1280, 720}));
  EXPECT_EQ(join.max_fps, 30u);
  EXPECT_TRUE(join.ten_bit);
  // The preference of 9 is cut down to 4.
  EXPECT_EQ(join.max_monitors, 4);
  EXPECT_FALSE(join.reduce_color);
  EXPECT_FALSE(join.reserved_limit.has_value());
  EXPECT_TRUE(join.reserved_flag);
  EXPECT_TRUE(join.full_resolution);
  EXPECT_EQ(join.mapping, NatMapping::EndpointIndependent);

  context.gpu_supports_ten_bit = false;
  // A packed size of zero must come out as no window size, not as 0 by 0.
  context.window_client_size = 0;
  context.preferences = {144, 0, 1, 1, 2};
  const Join second = make_join(context);
  EXPECT_FALSE(second.ten_bit);
  EXPECT_FALSE(second.window_size.has_value());
  EXPECT_EQ(second.max_fps, 144u);
  EXPECT_EQ(second.max_monitors, 1);
  EXPECT_TRUE(second.reduce_color);
  EXPECT_FALSE(second.full_resolution);
}

TEST(MakeJoin, CaptureRunsSendNoSizesAndNoFrameRate) {
  JoinContext context;
  context.capture_run = true;
  // A size is supplied on purpose: its absence from the join then shows that a capture run drops
  // it, not that none was given.
  context.window_client_size = (uint64_t{800} << 32) | 600;
  context.preferences.ten_bit = 1;
  const Join join = make_join(context);
  EXPECT_FALSE(join.requested_size.has_value());
  EXPECT_FALSE(join.window_size.has_value());
  EXPECT_FALSE(join.max_fps.has_value());
  EXPECT_TRUE(join.ten_bit);
}

// The four-letter build text and the fields set before folder decide where folder lands in the
// bytes; ChecksEnumsAndBooleans computes its offset from them.
H accepted(AccessMode folder) {
  H::Accepted a;
  a.build = "host";
  a.ten_bit = true;
  a.clipboard = ClipboardDirection::Both;
  a.folder = folder;
  a.monitors = {{0, 1920, 1080, 0, 0, 60}, {1, 2560, 1440, -2560, -200, 144}};
  a.candidates = {candidate(CandidateKind::PeerReflexive, "[::1]:1")};
  return H{a};
}

TEST(MediaHostToClient, RoundTripsEveryVariant) {
  EncodedPacket packet{
      7, true, 3, VideoCodec::Vp8, 640, 480, {1, 2, 3}, std::vector<uint8_t>(1000, 9), 1};
  const H messages[] = {
      {H::Accepted{}},
      accepted(AccessMode::ReadWrite),
      {H::Clipboard{"copied"}},
      {H::Packet{}},
      {H::Packet{packet}},
      {H::Audio{AudioPacket{1, 2, AudioCodec::Opus, 48000, 2, {0xFC, 0xFF}}}},
      {H::Error{"no"}},
      {H::End{}},
      {H::EchoReply{UINT64_MAX}},
      {H::CursorShape{5, 2, 2, 1, 1, std::vector<uint8_t>(16, 0xFF)}},
      {H::CursorState{5, 100, 200, true}},
      {H::CursorEmbedded{true}},
      {H::HostDisplayChanged{1, 3840, 2160}},
  };
  for (const H& message : messages) {
    expect_round_trip(message);
    // The encoded buffer is a temporary that is gone before the comparison below, so the decoded
    // message must keep its own payload alive.
    auto owned = decode_host_message(encode(message));
    ASSERT_TRUE(owned);
    EXPECT_TRUE(*owned == message);
  }
}

TEST(MediaHostToClient, ChecksEnumsAndBooleans) {
  auto bytes = encode(accepted(AccessMode::ReadOnly));
  // build text (8 + 4), three bools, clipboard, then folder.
  const size_t folder_at = 4 + 12 + 3 + 4;
  // This is offset 23, the low byte of a little-endian index, so writing 3 makes the whole index
  // 3.
  bytes[folder_at] = 3;
  EXPECT_EQ(decode_failure<H>(bytes),
            "invalid value: integer `3`, expected variant index 0 <= i < 3");
  // Folder becomes valid again, leaving the clipboard index, which starts four bytes earlier at
  // offset 19, as the one bad value.
  bytes[folder_at] = 0;
  bytes[folder_at - 4] = 4;
  EXPECT_EQ(decode_failure<H>(bytes),
            "invalid value: integer `4`, expected variant index 0 <= i < 4");

  auto empty = decode_host_message(encode(H{H::Accepted{}}));
  ASSERT_TRUE(empty);
  const auto& a = std::get<H::Accepted>(empty->message);
  EXPECT_TRUE(a.monitors.empty());
  EXPECT_TRUE(a.candidates.empty());

  auto state = encode(H{H::CursorState{1, 2, 3, true}});
  state.back() = 2;
  EXPECT_EQ(decode_failure<H>(state), "invalid u8 while decoding bool, expected 0 or 1, found 2");
  EXPECT_EQ(decode_failure<H>(hex("05 00 00")), "io error: unexpected end of file");
  // Four bytes are a complete message without a body; decode_failure then answers "decoded" in
  // place of an error text.
  EXPECT_EQ(decode_failure<H>(hex("05 00 00 00")), "decoded");
}

// Decoding from a shared frame must yield a payload that is a slice of that frame. The two pointer
// bounds rule out a copy, and the final comparison rules out a slice at the wrong offset.
TEST(MediaHostToClient, PacketDataPointsIntoTheFrame) {
  EncodedPacket packet;
  packet.codec = VideoCodec::H264;
  packet.data = std::vector<uint8_t>(4096, 0xAB);
  auto frame = std::make_shared<const std::vector<uint8_t>>(encode(H{H::Packet{packet}}));
  auto decoded = decode<H>(frame);
  ASSERT_TRUE(decoded);
  const SharedBytes& data = std::get<H::Packet>(decoded->message).packet.data;
  EXPECT_GE(data.data(), frame->data());
  EXPECT_LE(data.end(), frame->data() + frame->size());
  EXPECT_EQ(data, packet.data);
}

}  // namespace
}  // namespace tavren::protocol
