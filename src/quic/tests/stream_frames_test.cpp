/*
 * Drives the frame readers and writers over loopback QUIC streams. A test opens a PeerSession,
 * checks its connection, and runs a client coroutine on it that opens a stream, writes and reads.
 * Where on_stream is left alone, the tests count on the peer sending the client's bytes back;
 * where it is set, the peer plays a script, such as a truncated frame or a reset. What run returns
 * is checked in two layers: first that there is an outcome at all, then whether the Result inside
 * it holds a value or an error.
 */
#include "quic/stream_frames.hpp"
#include <ostream>

#include "protocol/frame.hpp"

#include <gtest/gtest.h>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "quic/tests/loopback_fixture.hpp"

namespace tavren::quic::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is i * 7 + 1 modulo 256, so it starts 1, 8, 15. As 7 is odd, the values repeat only after
// 256 bytes, and lost, repeated or shifted data shows unless the slip is a multiple of 256.
Bytes pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

TEST(StreamFrames, ControlFramesComeBackWholeUpToTheLimit) {
  PeerSession session(peer_options("localhost"));
  ASSERT_TRUE(session.connection);
  // 256 is the first length whose low header byte is zero (00 00 01 00), so a reader that takes
  // the bytes in the wrong order or looks at the last one alone fails here. MAX_FRAME_LEN itself
  // must still pass; the limit is inclusive.
  for (const size_t size : {size_t{0}, size_t{256}, size_t{protocol::MAX_FRAME_LEN}}) {
    const std::string payload(size, 'j');
    auto echoed = session.run<Result<Bytes>>([&]() -> asio::awaitable<Result<Bytes>> {
      auto stream = session.connection->open_bidi_stream();
      if (!stream) co_return stream.error();
      if (auto status = co_await write_control_frame(*stream, payload); !status) {
        co_return status.error();
      }
      co_return co_await read_control_frame(*stream);
    });
    ASSERT_TRUE(echoed);
    ASSERT_TRUE(echoed->ok()) << size << ": " << echoed->error().full();
    EXPECT_EQ(std::string(echoed->value().begin(), echoed->value().end()), payload) << size;
  }
}

TEST(StreamFrames, OversizeControlPayloadWritesNothing) {
  PeerSession session(peer_options("localhost"));
  ASSERT_TRUE(session.connection);
  auto result = session.run<Result<Bytes>>([&]() -> asio::awaitable<Result<Bytes>> {
    auto stream = session.connection->open_bidi_stream();
    if (!stream) co_return stream.error();
    auto refused =
        co_await write_control_frame(*stream, std::string(protocol::MAX_FRAME_LEN + 1, 'x'));
    // A Status converts to true on success, so this branch means that the writer accepted one byte
    // more than the limit.
    if (refused) co_return Error("an oversize payload was written");
    EXPECT_EQ(refused.error().message(), "frame length 1048577 exceeds MAX_FRAME_LEN");
    // The stream is still at a frame boundary.
    TAVREN_CO_RETURN_IF_ERROR(co_await write_control_frame(*stream, "{}"));
    // The echo holds whatever reached the stream. Had the refused call sent even its header, this
    // read would meet that first and not the two-byte frame.
    co_return co_await read_control_frame(*stream);
  });
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->ok()) << result->error().full();
  EXPECT_EQ(result->value(), (Bytes{'{', '}'}));
}

TEST(StreamFrames, BinaryFramesComeBackWhole) {
  PeerSession session(peer_options("localhost"));
  ASSERT_TRUE(session.connection);
  // 70,000 is 0x11170, a length that does not fit in 16 bits and so uses a third header byte.
  const Bytes message = pattern(70'000);
  auto echoed =
      session.run<Result<Bytes>>([&] { return echo_binary_frame(*session.connection, message); });
  ASSERT_TRUE(echoed);
  ASSERT_TRUE(echoed->ok()) << echoed->error().full();
  EXPECT_EQ(echoed->value(), message);
}

// What the peer writes on the stream before finishing it, and what the reader makes of it.
struct Scripted {
  const char* name;
  Bytes written;
  // Chooses the reader: read_control_frame when true, read_media_frame with bound when false.
  bool control;
  // Largest payload the media reader may accept. Control cases leave it 0, since their reader is
  // not given it.
  uint32_t bound;
  size_t payload;     // expected payload size when the read succeeds
  const char* error;  // expected error text, or null
};

// Test names carry the case; the parameter printout need not repeat it in bytes.
void PrintTo(const Scripted& value, std::ostream* out) {
  *out << value.name;
}

// The size is independent of the length the header announces, which lets a case promise 16 bytes
// and deliver 5.
Bytes with_payload(Bytes header, size_t size) {
  const Bytes body = pattern(size);
  header.insert(header.end(), body.begin(), body.end());
  return header;
}

class ScriptedFrames : public ::testing::TestWithParam<Scripted> {};

TEST_P(ScriptedFrames, ReaderSeesWhatThePeerWrote) {
  const Scripted script = GetParam();
  QuicPeerOptions options = peer_options("localhost");
  // The handler owns a copy of the bytes. It waits for the client's first byte, writes the script
  // and finishes the stream, so a frame that is cut short ends in a clean finish and not in a
  // reset.
  options.on_stream = [written = script.written](Stream stream) -> asio::awaitable<void> {
    (void)co_await stream.read_exact(1);
    (void)co_await stream.write_all(written);
    (void)stream.finish();
  };
  PeerSession session(options);
  ASSERT_TRUE(session.connection);
  auto read = session.run<Result<Bytes>>([&]() -> asio::awaitable<Result<Bytes>> {
    auto stream = session.connection->open_bidi_stream();
    if (!stream) co_return stream.error();
    // A stream is unknown to the peer until something is sent on it; without this byte the handler
    // would not start and the read would wait.
    const Bytes go{1};
    TAVREN_CO_RETURN_IF_ERROR(co_await stream->write_all(go));
    if (script.control) co_return co_await read_control_frame(*stream);
    co_return co_await read_media_frame(*stream, script.bound);
  });
  ASSERT_TRUE(read);
  // A null error marks a case that must succeed; its payload is then compared with the same
  // pattern that with_payload appended.
  if (script.error != nullptr) {
    ASSERT_FALSE(read->ok());
    EXPECT_EQ(read->error().message(), script.error);
  } else {
    ASSERT_TRUE(read->ok()) << read->error().full();
    EXPECT_EQ(read->value(), pattern(script.payload));
  }
}

// Headers are four bytes, most significant first: 00 10 00 01 is 1,048,577, one over the control
// limit, and 0x41 is 65 against a bound of 64. Both oversize cases fail on the announced length;
// the control one has no payload behind it at all. The early-end texts count the bytes of the read
// that was cut off, not of the whole frame: 2 of the 4 header bytes, or 5 of the 16 payload bytes,
// with the 4 header bytes already consumed left out.
INSTANTIATE_TEST_SUITE_P(
    Frames, ScriptedFrames,
    ::testing::Values(
        Scripted{"ControlJustOverTheLimit",
                 {0x00, 0x10, 0x00, 0x01},
                 true,
                 0,
                 0,
                 "frame too large: 1048577 bytes"},
        Scripted{"HeaderAnnounces256", with_payload({0x00, 0x00, 0x01, 0x00}, 256), true, 0, 256,
                 nullptr},
        Scripted{"MediaAtTheBound", with_payload({0x00, 0x00, 0x00, 0x40}, 64), false, 64, 64,
                 nullptr},
        Scripted{"MediaOverTheBound", with_payload({0x00, 0x00, 0x00, 0x41}, 65), false, 64, 0,
                 "media frame too large: 65 bytes (max 64)"},
        Scripted{
            "EndInsideTheHeader", {0x00, 0x00}, true, 0, 0, "stream finished early (2 bytes read)"},
        Scripted{"EndAtAFrameBoundary", {}, false, 64, 0, "stream finished early (0 bytes read)"},
        Scripted{"EndInsideThePayload", with_payload({0x00, 0x00, 0x00, 0x10}, 5), false, 64, 0,
                 "stream finished early (5 bytes read)"},
        Scripted{"ZeroLength", {0x00, 0x00, 0x00, 0x00}, false, 64, 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavren::quic::testing

namespace tavren::quic::testing {
namespace {

TEST(StreamFrames, HalvesStoppedByEitherSideFailTheOtherSidesOperations) {
  QuicPeerOptions options = peer_options("localhost");
  // The peer resets its sending half once it hears from the client, and stops reading.
  options.on_stream = [](Stream stream) -> asio::awaitable<void> {
    (void)co_await stream.read_exact(1);
    (void)stream.reset(7);
    (void)stream.stop_reading(9);
  };
  PeerSession session(options);
  ASSERT_TRUE(session.connection);
  // The pair carries the read's outcome first and the write's second, as texts, so that both
  // halves can be checked after the coroutine ends.
  auto outcome = session.run<std::pair<std::string, std::string>>(
      [&]() -> asio::awaitable<std::pair<std::string, std::string>> {
        auto stream = session.connection->open_bidi_stream();
        if (!stream) co_return std::pair{stream.error().full(), std::string()};
        const std::vector<uint8_t> go{1};
        (void)co_await stream->write_all(go);
        // The peer has reset its sending half, so this read must end with an error that carries
        // the reset code.
        auto read = co_await read_control_frame(*stream);
        // Keep writing until the peer's stop arrives, however late.
        Status written;
        // Bounds the loop: if the stop never arrives, the test fails on the text "written" instead
        // of spinning on.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // A default Status is ok, so at least one write is made. The 2 ms wait after each write
        // gives the connection time to take in the peer's stop.
        while (written.ok() && std::chrono::steady_clock::now() < deadline) {
          written = co_await stream->write_all(go);
          asio::steady_timer timer(co_await asio::this_coro::executor,
                                   std::chrono::milliseconds(2));
          co_await timer.async_wait(asio::use_awaitable);
        }
        co_return std::pair{read ? std::string("read") : read.error().message(),
                            written ? std::string("written") : written.error().message()};
      });
  ASSERT_TRUE(outcome);
  // The 7 is the code the peer passed to reset. The code given to stop_reading, 9, does not appear
  // in the text below.
  EXPECT_EQ(outcome->first, "stream reset by peer: error 7");
  EXPECT_EQ(outcome->second, "stream stopped by peer");
}

TEST(StreamFrames, LargeFramesOutrunTheFirstWindows) {
  PeerSession session(peer_options("localhost"));
  ASSERT_TRUE(session.connection);
  // 6 << 20 is 6,291,456 bytes, above the 4,000,000-byte stream window that transport_settings
  // gives by default. Under such a window the transfer completes only if more credit is granted
  // while data is being read.
  const std::vector<uint8_t> message = pattern(6 << 20);
  auto echoed = session.run<Result<std::vector<uint8_t>>>(
      [&]() -> asio::awaitable<Result<std::vector<uint8_t>>> {
        auto stream = session.connection->open_bidi_stream();
        if (!stream) co_return stream.error();
        if (auto status = co_await write_binary_frame(*stream, message); !status) {
          co_return status.error();
        }
        co_return co_await read_media_frame(*stream, protocol::kMediaStreamFrameBound);
      },
      std::chrono::milliseconds(30000));
  ASSERT_TRUE(echoed);
  ASSERT_TRUE(echoed->ok()) << echoed->error().full();
  EXPECT_TRUE(echoed->value() == message);
}

TEST(StreamFrames, ConnectionsOnOneEndpointKeepTheirOwnStreams) {
  QuicPeer first(peer_options("localhost"));
  QuicPeer second(peer_options("localhost"));
  asio::io_context io;
  // One endpoint, and so one strand, serves both connections; the coroutine runs on that strand.
  auto endpoint = loopback_endpoint(io, first.address(), pinned_config("localhost"));
  using Pair = std::pair<std::string, std::string>;
  // Both connections stay open and their frames cross; an error comes back as its text.
  auto both = run_bounded<Pair>(io, endpoint->strand(), [&]() -> asio::awaitable<Pair> {
    auto one = co_await endpoint->connect(first.address(), "localhost");
    auto two = co_await endpoint->connect(second.address(), "localhost");
    if (!one.ok() || !two.ok()) co_return Pair{"connect failed", ""};
    // Each is the first stream its client side opens, so in QUIC both have the same stream ID on
    // their own connections. Frames matched by stream ID alone would get mixed up.
    auto a = one.value()->open_bidi_stream();
    auto b = two.value()->open_bidi_stream();
    if (!a || !b) co_return Pair{"no stream", ""};
    (void)co_await write_control_frame(*a, "one");
    (void)co_await write_control_frame(*b, "two");
    // Read in the reverse order of the writes, so the reply to the first write may have to wait in
    // its stream while the second is read.
    auto from_two = co_await read_control_frame(*b);
    auto from_one = co_await read_control_frame(*a);
    const auto text = [](const Result<std::vector<uint8_t>>& r) {
      return r ? std::string(r->begin(), r->end()) : r.error().full();
    };
    co_return Pair{text(from_one), text(from_two)};
  });
  ASSERT_TRUE(both);
  EXPECT_EQ(both->first, "one");
  EXPECT_EQ(both->second, "two");
}

}  // namespace
}  // namespace tavren::quic::testing
