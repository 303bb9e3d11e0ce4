/*
 * Runs recorded H.264 and HEVC packets through the libavcodec decoder and checks both the pictures
 * and the log lines. Pictures are compared with stored reference bytes or hashes, after being
 * brought to a tight layout so that row padding does not matter. Log checks put a log::Capture in
 * place before the step under test and then look up events by message, so the exact wording and
 * the order of some fields are part of what is tested. Timing is driven by a clock passed in at
 * opening.
 */
#include "media/decode/avcodec_decoder.hpp"

#include <gtest/gtest.h>

#include "decode_fixtures.hpp"
#include "env/log.hpp"
#include "media/decode/monitor_decoders.hpp"
#include "media/decode/pixel_format.hpp"
#include "platform/sha256.hpp"
#include "support/result_matchers.hpp"

namespace tavren::media {
namespace {

using protocol::VideoCodec;
using tavren::testing::HasError;
using testing::fixture_bytes;
using testing::fixture_packets;
using testing::packet_of;
using testing::reference_format;
using testing::reference_layout;

// Opens with default settings. A failure is recorded without stopping the test and gives null, so
// callers assert on the pointer before using it.
std::unique_ptr<AvcodecDecoder> open(VideoCodec codec, DecoderClock clock = {}) {
  auto opened = open_avcodec_decoder(codec, {}, std::move(clock));
  EXPECT_TRUE(opened.ok()) << opened.error().full();
  return opened.ok() ? std::move(opened).value() : nullptr;
}

// Keeps an entry for every packet, empty ones included, so that an index in the result is also the
// packet's index.
std::vector<MaybeFrame> decode_all(AvcodecDecoder& decoder,
                                   const std::vector<protocol::EncodedPacket>& packets) {
  std::vector<MaybeFrame> out;
  for (const auto& packet : packets)
    out.push_back(decoder.decode(packet));
  return out;
}

// Null both for a packet without a picture and for a picture that is not a CpuFrame. The pointer
// refers into the argument, which must outlive it.
const CpuFrame* cpu(const MaybeFrame& frame) {
  return frame ? std::get_if<CpuFrame>(&*frame) : nullptr;
}

// Cuts one picture out of a file of equal-sized pictures. It does no bounds check, so the file's
// size has to be known to cover the index.
std::vector<uint8_t> picture(const std::vector<uint8_t>& all, size_t size, size_t index) {
  return {all.begin() + static_cast<ptrdiff_t>(index * size),
          all.begin() + static_cast<ptrdiff_t>((index + 1) * size)};
}

// Checks `frames[first...]` against the pictures of a reference file, one per packet.
void expect_reference(const std::vector<MaybeFrame>& frames, size_t first, size_t count,
                      const std::vector<uint8_t>& reference, PixelFormat format, uint32_t width,
                      uint32_t height) {
  const size_t size = picture_size(format, width, height);
  // A 64 × 64 Nv12 picture is 6144 bytes, so three take 18432. A failed assertion here leaves only
  // this helper, and the calling test goes on.
  ASSERT_EQ(reference.size(), size * count);
  for (size_t i = 0; i < count; ++i) {
    const CpuFrame* frame = cpu(frames[first + i]);
    ASSERT_NE(frame, nullptr) << "packet " << first + i << " gave no picture";
    EXPECT_EQ(reference_format(*frame), format);
    EXPECT_EQ(frame->width, width);
    EXPECT_EQ(frame->height, height);
    // Timestamps are compared with the packet's place in the whole stream, not in the stretch
    // being checked.
    EXPECT_EQ(frame->pts_ms, first + i);
    EXPECT_TRUE(reference_layout(*frame) == picture(reference, size, i))
        << "packet " << first + i << " differs from its reference";
  }
}

// H.264 and HEVC decoding is exact, so libavcodec here must give ffmpeg's pictures byte for
// byte, and each access unit its own picture at once.
TEST(AvcodecDecoder, StreamsDecodeToTheirReferencePicturesOnePerPacket) {
  for (const char* name : {"h264_baseline", "h264_main", "h264_high", "hevc_main"}) {
    SCOPED_TRACE(name);
    const auto packets = fixture_packets(std::string(name) + ".pkts");
    // Three packets must give three pictures, so a decoder that held pictures back for reordering
    // or delay would fail.
    ASSERT_EQ(packets.size(), 3u);
    auto decoder = open(packets[0].codec);
    ASSERT_NE(decoder, nullptr);
    EXPECT_FALSE(decoder->hardware());
    EXPECT_EQ(decoder->vendor(), std::nullopt);
    expect_reference(decode_all(*decoder, packets), 0, 3,
                     fixture_bytes(std::string(name) + ".nv12"), PixelFormat::Nv12, 64, 64);
  }
}

// The tight I420 planes of a picture, hashed as ffmpeg's framehash hashes them.
std::string planes_sha256(const CpuFrame& frame) {
  const auto& [y, u, v] = frame.planar.planes;
  std::vector<uint8_t> tight;
  const auto append = [&](const PlaneView& plane, size_t width, size_t rows) {
    // Only the visible bytes of each row are taken, because the planes may have a stride wider
    // than the picture and the padding would change the hash.
    for (size_t row = 0; row < rows; ++row)
      tight.insert(tight.end(), plane.data + row * plane.stride,
                   plane.data + row * plane.stride + width);
  };
  append(y, frame.width, frame.height);
  // Chroma sides round up, so an odd width or height keeps its last column or row.
  append(u, (frame.width + 1) / 2, (frame.height + 1) / 2);
  append(v, (frame.width + 1) / 2, (frame.height + 1) / 2);
  return platform::lower_hex(platform::sha256(tight));
}

// Three hundred pictures, each with ffmpeg's hash of the same picture, while the decoder
// goes on decoding into the buffers of the pictures after it: a picture held by its frame
// is never overwritten, none is lost, repeated or reordered.
TEST(AvcodecDecoder, HeldPicturesMatchFfmpegsFrameByFrame) {
  const auto packets = fixture_packets("h264_300_frames.pkts");
  const auto text = fixture_bytes("h264_300_frames.sha256");
  std::vector<std::string> expected;
  // Each hash is 64 hex digits and one separator, hence the step of 65. The condition also accepts
  // a last hash with no separator after it.
  for (size_t at = 0; at + 64 <= text.size(); at += 65)
    expected.emplace_back(text.begin() + static_cast<ptrdiff_t>(at),
                          text.begin() + static_cast<ptrdiff_t>(at + 64));
  ASSERT_EQ(packets.size(), 300u);
  ASSERT_EQ(expected.size(), packets.size());
  auto decoder = open(VideoCodec::H264);
  ASSERT_NE(decoder, nullptr);
  // Every frame is kept until the end, so a buffer handed back early would show.
  std::vector<MaybeFrame> held = decode_all(*decoder, packets);
  for (size_t i = 0; i < held.size(); ++i) {
    const CpuFrame* frame = cpu(held[i]);
    ASSERT_NE(frame, nullptr) << "packet " << i << " gave no picture";
    // The helper that hashes reads three separate planes, so the layout is asserted before it is
    // called.
    ASSERT_EQ(frame->format, PixelFormat::I420);
    EXPECT_EQ(frame->pts_ms, i);
    EXPECT_EQ(planes_sha256(*frame), expected[i]) << "picture " << i;
  }
}

TEST(AvcodecDecoder, Main10StretchGivesP010AndRenegotiatesEachWay) {
  // Placed before the decoder opens, so that the first negotiation is captured along with the two
  // later ones.
  log::Capture capture;
  const auto packets = fixture_packets("hevc_main_main10_main.pkts");
  ASSERT_EQ(packets.size(), 9u);
  auto decoder = open(VideoCodec::Hevc);
  ASSERT_NE(decoder, nullptr);
  const auto frames = decode_all(*decoder, packets);
  // The nine packets are three Main, three Main 10 and three Main again. The frame indices go on
  // counting across the stretches, while each reference file starts at its own first picture.
  expect_reference(frames, 0, 3, fixture_bytes("hevc_main.nv12"), PixelFormat::Nv12, 64, 64);
  expect_reference(frames, 3, 3, fixture_bytes("hevc_main10_segment.p010"), PixelFormat::P010, 64,
                   64);
  const auto main_again = fixture_bytes("hevc_main.nv12");
  for (size_t i = 6; i < 9; ++i) {
    ASSERT_NE(cpu(frames[i]), nullptr) << i;
    // The last stretch must repeat the first one's pictures, so packet 6 is compared with picture
    // 0. The size 6144 is 64 × 64 × 3/2.
    EXPECT_TRUE(reference_layout(*cpu(frames[i])) == picture(main_again, 6144, i - 6)) << i;
  }

  const auto changes =
      capture.with_message("decoder: stream bit depth changed, renegotiating output");
  // One change into ten bits and one back; the first negotiation does not count as a change.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].target, "vesk_client::h264");
  EXPECT_EQ(changes[0].fields[0].name, "from_ten_bit");
  EXPECT_EQ(changes[0].fields[0].value, "false");
  EXPECT_EQ(changes[0].fields[1].value, "true");
  EXPECT_EQ(changes[1].fields[0].value, "true");
  EXPECT_EQ(changes[1].fields[1].value, "false");
  const auto negotiated = capture.with_message("decoder: output type negotiated");
  // One negotiation at the start and one for each of the two changes. The format is read as the
  // second field of the event, so moving that field breaks this test.
  ASSERT_EQ(negotiated.size(), 3u);
  std::vector<std::string> formats;
  for (const auto& event : negotiated)
    formats.push_back(event.fields[1].value);
  EXPECT_EQ(formats, (std::vector<std::string>{"Nv12", "P010", "Nv12"}));
}

// A missing field gives a marker text, so the comparison fails with a readable message instead of
// reading past the fields.
std::string field(const log::Event& event, std::string_view name) {
  for (const auto& f : event.fields)
    if (f.name == name) return f.value;
  return "<absent>";
}

// The decoder's alignment rows never reach the picture: 1080 rows out of a 1088-row
// output, whose coded size the negotiation line reports.
TEST(AvcodecDecoder, NegotiationReportsTheAlignedCodedSize) {
  log::Capture capture;
  const auto file = tavren::testing::read_packet_file(tavren::testing::fixture_path("video_bench") /
                                                      "h264_1080p.pkts");
  ASSERT_TRUE(file.has_value());
  auto decoder = open(VideoCodec::H264);
  ASSERT_NE(decoder, nullptr);
  const auto frame = decoder->decode(
      packet_of(VideoCodec::H264, file->width, file->height, file->packets[0].data));
  ASSERT_NE(cpu(frame), nullptr);
  EXPECT_EQ(cpu(frame)->width, 1920u);
  EXPECT_EQ(cpu(frame)->height, 1080u);
  EXPECT_EQ(cpu(frame)->format, PixelFormat::I420);
  // 1920 × 1080 × 3/2 bytes. With the 8 alignment rows included it would be 3133440.
  EXPECT_EQ(picture_bytes(*cpu(frame)), 3110400u);
  const auto negotiated = capture.with_message("decoder: output type negotiated");
  ASSERT_EQ(negotiated.size(), 1u);
  EXPECT_EQ(field(negotiated[0], "codec"), "H264");
  // The line says Nv12 for an eight-bit stream even though the frame itself holds I420 planes.
  EXPECT_EQ(field(negotiated[0], "format"), "Nv12");
  EXPECT_EQ(field(negotiated[0], "width"), "1920");
  EXPECT_EQ(field(negotiated[0], "height"), "1088");
}

// A packet size inside the picture crops it, odd sizes rounding the chroma halves up; a
// size beyond the picture, or under 2, leaves the picture's own.
TEST(AvcodecDecoder, PacketSizeCropsThePictureOddSizesIncluded) {
  struct Case {
    uint32_t width, height, out_width, out_height;
  };
  const auto reference = fixture_bytes("h264_main.nv12");
  // The first two sizes lie inside the 64 × 64 picture and crop it. In the third the width is too
  // large, and in the fourth the width is under 2, so both give the full picture.
  for (const Case& c :
       {Case{63, 61, 63, 61}, Case{10, 2, 10, 2}, Case{65, 64, 64, 64}, Case{1, 720, 64, 64}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // A new decoder for each case, so that the first packet of the fixture is also the first that
    // decoder sees.
    auto decoder = open(VideoCodec::H264);
    ASSERT_NE(decoder, nullptr);
    auto packet = fixture_packets("h264_main.pkts")[0];
    packet.width = c.width;
    packet.height = c.height;
    const auto frame = decoder->decode(packet);
    ASSERT_NE(cpu(frame), nullptr);
    EXPECT_EQ(cpu(frame)->width, c.out_width);
    EXPECT_EQ(cpu(frame)->height, c.out_height);
    const auto data = reference_layout(*cpu(frame));
    ASSERT_EQ(data.size(), picture_size(PixelFormat::Nv12, c.out_width, c.out_height));
    // Luma rows, then the first chroma row, cut from the 64 × 64 reference.
    for (uint32_t y = 0; y < c.out_height; ++y) {
      // The output rows are tight while the reference rows stay 64 bytes apart, so the two offsets
      // grow at different rates.
      ASSERT_TRUE(std::equal(data.begin() + y * c.out_width, data.begin() + (y + 1) * c.out_width,
                             reference.begin() + y * 64))
          << "luma row " << y;
    }
    // A width of 63 gives 32 chroma pairs, or 64 bytes. In the reference, chroma starts at byte
    // 4096, after 64 × 64 bytes of luma.
    const size_t chroma_row = 2 * ((c.out_width + 1) / 2);
    EXPECT_TRUE(std::equal(data.begin() + c.out_width * c.out_height,
                           data.begin() + c.out_width * c.out_height + chroma_row,
                           reference.begin() + 4096));
  }
}

TEST(AvcodecDecoder, RefusesH264ProfilesOutsideBaselineMainAndHigh) {
  log::Capture capture;
  const auto packets = fixture_packets("h264_high444_profile244.pkts");
  ASSERT_FALSE(packets.empty());
  auto decoder = open(VideoCodec::H264);
  ASSERT_NE(decoder, nullptr);
  // Drops the lines logged while opening, so the count below covers decoding alone.
  capture.clear();
  for (const auto& frame : decode_all(*decoder, packets))
    EXPECT_FALSE(frame.has_value());
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 2u);  // nothing further once refused
  EXPECT_EQ(events[0].level, log::Level::Info);
  EXPECT_EQ(events[0].target, "vesk_client::h264");
  EXPECT_EQ(events[0].message,
            "h264: stream is High 4:4:4 Predictive (profile_idc=244, level 0.9)");
  // The refusal is an error event of its own, after the informational line that names the profile.
  EXPECT_EQ(events[1].level, log::Level::Error);
  EXPECT_EQ(events[1].message,
            "h264: profile_idc=244 (High 4:4:4 Predictive) cannot be decoded by Media "
            "Foundation — it supports Baseline/Main/High, 4:2:0 chroma only. Hardware decoders "
            "(NVDEC, AMD VCN, Intel QuickSync) are 4:2:0 for H.264 as well. Re-encode the "
            "stream as High 4:2:0 on the host.");
}

TEST(AvcodecDecoder, StreamProfileLineAndAnSpsTooCloseToTheEnd) {
  log::Capture capture;
  auto decoder = open(VideoCodec::H264);
  ASSERT_NE(decoder, nullptr);
  // An SPS start code with six bytes to the end is not taken; the next packet is scanned.
  EXPECT_FALSE(
      decoder->decode(packet_of(VideoCodec::H264, 64, 64, {0, 0, 1, 0x67, 88, 0})).has_value());
  // The value 88 would be reported as Extended, so the absence of this line shows that the short
  // packet's profile was not read.
  EXPECT_TRUE(capture.with_message("h264: stream is Extended (profile_idc=88, level 0.0)").empty());
  const auto frame = decoder->decode(fixture_packets("h264_high.pkts")[0]);
  EXPECT_TRUE(frame.has_value());
  // The profile is reported from the first packet whose parameter set can be read, and reported
  // once.
  EXPECT_EQ(capture.with_message("h264: stream is High 4:2:0 (profile_idc=100, level 1.2)").size(),
            1u);
}

// Truncated and corrupt access units give no picture, and the decoder goes on with the
// next good one.
TEST(AvcodecDecoder, HostilePacketsGiveNoPicture) {
  const auto packets = fixture_packets("h264_main.pkts");
  const std::vector<uint8_t> key = packets[0].data.to_vector();
  auto decoder = open(VideoCodec::H264);
  ASSERT_NE(decoder, nullptr);
  // In order: no data, a bare start code, the first packet cut to 40 bytes, bytes with no start
  // code in them, and a slice header followed only by 0xFF.
  const std::vector<std::vector<uint8_t>> hostile = {
      {},
      {0, 0, 1},
      std::vector<uint8_t>(key.begin(), key.begin() + 40),
      std::vector<uint8_t>(300, 0xFF),
      {0, 0, 0, 1, 0x65, 0xFF, 0xFF, 0xFF, 0xFF},
  };
  // One decoder takes all of these in turn, so damage left behind by one would also show in the
  // final decode.
  for (const auto& data : hostile) {
    EXPECT_FALSE(decoder->decode(packet_of(VideoCodec::H264, 64, 64, data)).has_value())
        << data.size() << " bytes";
  }
  auto hevc = open(VideoCodec::Hevc);
  ASSERT_NE(hevc, nullptr);
  // A valid H.264 packet handed to the HEVC decoder, which must give nothing and still work
  // afterwards.
  EXPECT_FALSE(hevc->decode(packet_of(VideoCodec::Hevc, 64, 64, key)).has_value());
  // Both still decode a whole stream afterwards.
  EXPECT_TRUE(decoder->decode(packets[0]).has_value());
  EXPECT_TRUE(hevc->decode(fixture_packets("hevc_main.pkts")[0]).has_value());
}

TEST(AvcodecDecoder, SendFailureLogsProcessInputWithTheLibraryText) {
  auto decoder = open(VideoCodec::H264);
  ASSERT_NE(decoder, nullptr);
  log::Capture capture;
  // A slice before any parameter set: libavcodec refuses the input.
  decoder->decode(packet_of(VideoCodec::H264, 64, 64, {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00}));
  const auto events = capture.events();
  bool found = false;
  for (const auto& event : events) {
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    if (event.message.rfind("ProcessInput failed: ", 0) == 0) {
      found = true;
      EXPECT_EQ(event.level, log::Level::Warn);
      EXPECT_EQ(field(event, "codec"), "H264");
      // Requires some text after the prefix without fixing its wording, which belongs to
      // libavcodec.
      EXPECT_GT(event.message.size(), std::string_view("ProcessInput failed: ").size());
    }
  }
  EXPECT_TRUE(found);
}

TEST(AvcodecDecoder, OpenReportsTheSoftwarePathAndRefusesOtherCodecs) {
  const std::string cpu_note =
      "h264: libavcodec decodes on the CPU, as every decoder does on this platform";
  size_t cpu_notes = 0;
  // The forced opening also has zero-copy turned off: each says so at every opening.
  for (const bool force : {false, true}) {
    log::Capture capture;
    // Nothing is opened until decode_packet meets the first H.264 packet, so the capture above
    // sees the whole opening.
    MonitorDecoders decoders(avcodec_decoder_opener(AvcodecSettings{force, !force}));
    EXPECT_TRUE(decode_packet(decoders, fixture_packets("h264_main.pkts")[0]).has_value());
    std::vector<std::string> warnings;
    for (const auto& event : capture.events())
      if (event.level == log::Level::Warn) warnings.push_back(event.message);
    std::vector<std::string> expected;
    if (force) {
      expected.push_back(
          "h264: VESK_H264_FORCE_SOFTWARE set — ignoring available hardware decode, forcing the "
          "CPU fallback path deliberately");
    }
    // Comparing the complete list means that an unexpected extra warning fails the test too.
    EXPECT_EQ(warnings, expected);
    const auto readback = capture.with_message(
        "h264: zero-copy decode disabled by TAVREN_ZEROCOPY; using the readback");
    EXPECT_EQ(readback.size(), force ? 1u : 0u);
    for (const auto& line : readback) {
      EXPECT_EQ(line.level, log::Level::Info);
      EXPECT_EQ(line.target, "vesk_client::h264");
    }
    // An INFO of the process's first decoder, not of every one: the second opening says none.
    const auto notes = capture.with_message(cpu_note);
    for (const auto& note : notes)
      EXPECT_EQ(note.level, log::Level::Info);
    // By the second pass a decoder has already been opened in this process, so the note must not
    // appear again.
    if (force) {
      EXPECT_TRUE(notes.empty());
    }
    cpu_notes += notes.size();
    const auto ready =
        capture.with_message("h264: Media Foundation decoder ready (CPU — software decode)");
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(field(ready[0], "hardware"), "false");
    EXPECT_EQ(field(ready[0], "vendor"), "none");
  }
  // Zero is also allowed, since an earlier test in the same process may have opened the first
  // decoder.
  EXPECT_LE(cpu_notes, 1u);
  EXPECT_THAT(open_avcodec_decoder(VideoCodec::Av1),
              HasError("no Media Foundation decoder for Av1"));
}

TEST(AvcodecDecoder, CostLineEveryFiveSeconds) {
  // The decoder reads this variable through a reference, so moving it forward replaces waiting. It
  // is declared first so that it outlives the decoder.
  auto now = std::chrono::steady_clock::time_point{};
  auto decoder = open(VideoCodec::H264, [&now] { return now; });
  ASSERT_NE(decoder, nullptr);
  const auto packets = fixture_packets("h264_main.pkts");
  log::Capture capture;
  const std::string message =
      "decode cost split: readback is GPU->CPU, gpu_copy is the GPU-local copy the zero-copy "
      "path pays instead";
  // One millisecond short of the interval, so the first decode must not report.
  now += std::chrono::milliseconds(4999);
  ASSERT_TRUE(decoder->decode(packets[0]).has_value());
  EXPECT_TRUE(capture.with_message(message).empty());
  // The total is now exactly 5000 ms, which is already enough for a report.
  now += std::chrono::milliseconds(1);
  ASSERT_TRUE(decoder->decode(packets[1]).has_value());
  const auto cost = capture.with_message(message);
  ASSERT_EQ(cost.size(), 1u);
  EXPECT_EQ(cost[0].target, "vesk_client::h264");
  // Both pictures since opening are counted, including the one decoded before the report was due.
  EXPECT_EQ(field(cost[0], "frames"), "2");
  EXPECT_EQ(field(cost[0], "readback_ms"), "0.0");
  EXPECT_EQ(field(cost[0], "gpu_copy_ms"), "0.0");
  EXPECT_EQ(field(cost[0], "zero_copy"), "false");
  EXPECT_EQ(field(cost[0], "dxgi_backed"), "false");
  EXPECT_EQ(field(cost[0], "codec"), "H264");
  // The window starts again at the report.
  now += std::chrono::milliseconds(4999);
  // 9999 ms have passed since opening but only 4999 since the report, so the count of lines stays
  // at one.
  ASSERT_TRUE(decoder->decode(packets[2]).has_value());
  EXPECT_EQ(capture.with_message(message).size(), 1u);
}

}  // namespace
}  // namespace tavren::media
