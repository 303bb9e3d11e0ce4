/*
 * Pins the wire form of the smaller records used by the media protocol: input events, monitors,
 * candidates, audio and video packets, and the requests and answers of the lanes. Exact bytes fix
 * field order and width, round trips cover limits and optional parts, and single altered bytes
 * show which check rejects them. The error texts are compared word for word, so rewording a
 * decoder error breaks these tests.
 */
#include "protocol/media/media_records.hpp"

#include <gtest/gtest.h>

#include "protocol/binary/tests/binary_test_support.hpp"
#include "protocol/media/input_event.hpp"
#include "protocol/media/lanes.hpp"

namespace tavren::protocol {
namespace {

using testing::decode_failure;
using testing::expect_round_trip;
using testing::hex;

// A button has its own index after the event index, and just the extra kind adds a number: extra
// button 5 pressed ends in 03 00 00 00 05 01, while left released ends in 00 00 00 00 00, one byte
// shorter. Wheel steps are signed 32-bit values, so -1 is FF FF FF FF.
TEST(InputEvent, WritesTheExactBytes) {
  struct Case {
    InputEvent event;
    const char* bytes;
  };
  const Case cases[] = {
      {{InputEvent::CtrlAltDel{}}, "06 00 00 00"},
      {{InputEvent::Button{MouseButton::extra_button(5), true}}, "02 00 00 00 03 00 00 00 05 01"},
      {{InputEvent::Button{MouseButton::left(), false}}, "02 00 00 00 00 00 00 00 00"},
      {{InputEvent::Button{MouseButton::middle(), true}}, "02 00 00 00 02 00 00 00 01"},
      {{InputEvent::PointerMove{1, 2, 3}}, "00 00 00 00 01 00 02 00 03 00"},
      {{InputEvent::Wheel{-1, 2}}, "03 00 00 00 FF FF FF FF 02 00 00 00"},
      {{InputEvent::Key{0x1E, true}}, "04 00 00 00 1E 00 00 00 01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(input_event_to_bytes(c.event), hex(c.bytes)) << c.bytes;
    expect_round_trip(c.event);
  }
  EXPECT_EQ(decode_failure<InputEvent>(hex("07 00 00 00")),
            "invalid value: integer `7`, expected variant index 0 <= i < 7");
  // The event index 2 is valid here; the nested button index is refused against its own limit of
  // 4.
  EXPECT_EQ(decode_failure<InputEvent>(hex("02 00 00 00 04 00 00 00 01")),
            "invalid value: integer `4`, expected variant index 0 <= i < 4");
}

TEST(InputEvent, RefusesTheNumbersOfOtherSenders) {
  // 1 and 5 lie between the numbers this side holds; the choice still counts them.
  EXPECT_EQ(decode_failure<InputEvent>(hex("01 00 00 00 00 00 00 00")),
            "invalid value: integer `1`, expected variant index 0 <= i < 7");
  EXPECT_EQ(decode_failure<InputEvent>(hex("05 00 00 00 00 00 00 00")),
            "invalid value: integer `5`, expected variant index 0 <= i < 7");
  // Index 4 sits right below the refused 5 and must still decode, so the gaps do not shift the
  // numbers around them.
  auto key = decode<InputEvent>(hex("04 00 00 00 1E 00 00 00 01"));
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(std::get<InputEvent::Key>(key->event).scan_code, 0x1Eu);
}

// Sizes come before the origin on the wire, as in the initializer. The origin is two's complement:
// 1920 is 0x780, so -1920 becomes 80 F8 FF FF.
TEST(MediaRecords, MonitorInfoWithNegativeOrigin) {
  const MonitorInfo monitor{2, 1920, 1080, -1920, -1, 60};
  EXPECT_EQ(encode(monitor),
            hex("02 00 80 07 00 00 38 04 00 00 80 F8 FF FF FF FF FF FF 3C 00 00 00"));
  expect_round_trip(monitor);
  expect_round_trip(MonitorInfo{UINT16_MAX, UINT32_MAX, UINT32_MAX, INT32_MIN, INT32_MAX, 0});
}

TEST(MediaRecords, CandidatesAndCodecSupport) {
  const Candidate v4{CandidateKind::Host, *parse_socket_address("192.0.2.1:5000")};
  const Candidate v6{CandidateKind::PeerReflexive, *parse_socket_address("[2001:db8::1]:443")};
  // Kind and address family take 4 bytes each. The octets follow in their written order, but the
  // port is little-endian: 5000 is 0x1388, sent as 88 13. IPv6 adds 12 octets, giving 26 bytes.
  EXPECT_EQ(encode(v4), hex("00 00 00 00 00 00 00 00 C0 00 02 01 88 13"));
  EXPECT_EQ(encode(v6).size(), 26u);
  expect_round_trip(v4);
  expect_round_trip(v6);
  expect_round_trip(CandidatePair{v4, v6});
  EXPECT_EQ(encode(CodecSupport{VideoCodec::Vp8, CodecTier::Software}),
            hex("06 00 00 00 01 00 00 00"));
  // The codec index starts at offset 17, after an 8-byte number, a bool and another 8-byte number.
  // The input ends right behind it, so the index must be rejected before any later field is read.
  EXPECT_EQ(decode_failure<EncodedPacket>(hex("00 00 00 00 00 00 00 00 00 "
                                              "00 00 00 00 00 00 00 00 07 00 00 00")),
            "invalid value: integer `7`, expected variant index 0 <= i < 7");
}

TEST(MediaRecords, PacketsRoundTrip) {
  EncodedPacket packet{UINT64_MAX, true, UINT64_MAX,         VideoCodec::Vp8,
                       7680,       4320, {UINT32_MAX, 0, 1}, std::vector<uint8_t>(300, 1),
                       UINT16_MAX};
  expect_round_trip(packet);
  expect_round_trip(EncodedPacket{});
  auto keyframe_two = encode(packet);
  // Offset 8 is the keyframe bool, directly after the 64-bit first field.
  keyframe_two[8] = 2;
  EXPECT_EQ(decode_failure<EncodedPacket>(keyframe_two),
            "invalid u8 while decoding bool, expected 0 or 1, found 2");

  const AudioPacket audio{9, 10, AudioCodec::Opus, 48000, 2, {1, 2, 3, 4}};
  expect_round_trip(audio);
  AudioDatagram datagram{audio, std::nullopt};
  const auto bytes = encode(datagram);
  // A missing previous packet costs one byte, the tag 0 at the very end; the size check below
  // confirms that nothing else is added.
  EXPECT_EQ(bytes.back(), 0);
  EXPECT_EQ(bytes.size(), encode(audio).size() + 1);
  expect_round_trip(datagram);
  datagram.previous = AudioPacket{8, 0, AudioCodec::Pcm, 44100, 1, {}};
  expect_round_trip(datagram);
  auto bad_tag = encode(AudioDatagram{audio, std::nullopt});
  // An option tag of 2 is reported with a different text from a bool of 2, although both are
  // single bytes limited to 0 and 1.
  bad_tag.back() = 2;
  EXPECT_EQ(decode_failure<AudioDatagram>(bad_tag), "tag for enum is not valid, found 2");
}

// These requests have no message index in front. An empty typing request is therefore just its
// 8-byte length, and an attach request is two length-prefixed texts. The clipboard form does come
// first, as a 32-bit index.
TEST(Lanes, WritesTheExactBytes) {
  EXPECT_EQ(type_request_to_bytes(""), hex("00 00 00 00 00 00 00 00"));
  EXPECT_EQ(type_request_to_bytes("ab"), hex("02 00 00 00 00 00 00 00 61 62"));
  // Two bytes are not a complete Zstandard frame; encoding and decoding carry the payload without
  // unpacking it.
  const ClipboardWire wire{ClipboardForm::Zstd, {0x28, 0xB5}};
  EXPECT_EQ(clipboard_wire_to_bytes(wire), hex("01 00 00 00 02 00 00 00 00 00 00 00 28 B5"));
  const AttachRequest attach{SessionId("s"), "tk"};
  EXPECT_EQ(attach_request_to_bytes(attach),
            hex("01 00 00 00 00 00 00 00 73 02 00 00 00 00 00 00 00 74 6B"));
  expect_round_trip(wire);
  expect_round_trip(attach);
  expect_round_trip(TypeTextRequest{"type me"});
  expect_round_trip(TypeTextReply{TypeTextReply::Typed{12}});
  expect_round_trip(TypeTextReply{TypeTextReply::Refused{3, "locked"}});
}

TEST(Lanes, DecodesTheAnswers) {
  auto refused = decode_attach_reply(hex("01 00 00 00"));
  // A refusal by the host is a successfully decoded value, so callers must look at the reply as
  // well as at whether decoding worked.
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, AttachReply::Refused);
  EXPECT_EQ(decode_failure<AttachReply>(hex("02 00 00 00")),
            "invalid value: integer `2`, expected variant index 0 <= i < 2");
  EXPECT_EQ(decode_failure<TypeTextReply>(hex("02 00 00 00")),
            "invalid value: integer `2`, expected variant index 0 <= i < 2");
  // The zero length that follows is well formed, which leaves the form index as the sole reason to
  // fail.
  EXPECT_EQ(decode_failure<ClipboardWire>(hex("02 00 00 00 00 00 00 00 00 00 00 00")),
            "invalid value: integer `2`, expected variant index 0 <= i < 2");
  auto typed = decode_type_text_reply(hex("00 00 00 00 05 00 00 00"));
  ASSERT_TRUE(typed);
  EXPECT_EQ(std::get<TypeTextReply::Typed>(typed->reply).chars, 5u);
}

}  // namespace
}  // namespace tavren::protocol
