/*
 * Checks that control messages are framed as a four-byte big-endian length followed by the JSON
 * body, and that oversized or unwritable messages come back as a FrameError.
 */
#include "protocol/control/control_frames.hpp"

#include <gtest/gtest.h>

#include <string>

#include "protocol/frame.hpp"

namespace tavren::protocol {
namespace {

// Skips the length prefix, so the frame must hold at least four bytes; callers check for success
// first.
std::string body_of(const std::vector<uint8_t>& frame) {
  return {frame.begin() + 4, frame.end()};
}

uint32_t length_of(const std::vector<uint8_t>& frame) {
  // Bytes 0, 0, 0, 5 give 5. Widening comes before the shift because a uint8_t would promote to
  // signed int, and a high first byte would reach the sign bit.
  return uint32_t{frame[0]} << 24 | uint32_t{frame[1]} << 16 | uint32_t{frame[2]} << 8 | frame[3];
}

TEST(ControlFrames, BrokerRequestBehindABigEndianLength) {
  auto frame = write_broker_request(ClientToBroker{ClientToBroker::Bye{}});
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(body_of(*frame), "\"Bye\"");
  EXPECT_EQ(length_of(*frame), 5u);
}

TEST(ControlFrames, RelayHelloIsFramed) {
  auto frame =
      write_relay_request(RelayRequest{RelayHello{SessionId("s"), "t", RelayRole::Client}});
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(body_of(*frame), R"({"Hello":{"session":"s","token":"t","role":"Client"}})");
  EXPECT_EQ(length_of(*frame), frame->size() - 4);
}

TEST(ControlFrames, LimitIsInclusive) {
  // The empty-text Authenticate is 67 bytes; the credential fills the rest.
  const std::string fits(MAX_FRAME_LEN - 67, 'c');
  auto at_limit =
      write_broker_request(ClientToBroker{ClientToBroker::Authenticate{TenantId(""), fits}});
  ASSERT_TRUE(at_limit.ok());
  // The limit applies to the body alone; the four prefix bytes come on top.
  EXPECT_EQ(length_of(*at_limit), MAX_FRAME_LEN);

  auto over =
      write_broker_request(ClientToBroker{ClientToBroker::Authenticate{TenantId(""), fits + "c"}});
  ASSERT_FALSE(over.ok());
  const auto* error = over.error().find<FrameError>();
  ASSERT_NE(error, nullptr);
  // The error reports the length that was refused, one byte past the limit.
  EXPECT_EQ(std::get<FrameError::TooLarge>(error->error).length, MAX_FRAME_LEN + 1u);
}

TEST(ControlFrames, TextThatCannotBeWrittenIsAJsonFrameError) {
  auto frame =
      write_broker_request(ClientToBroker{ClientToBroker::Authenticate{TenantId("\xFF"), ""}});
  ASSERT_FALSE(frame.ok());
  const auto* error = frame.error().find<FrameError>();
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(std::holds_alternative<FrameError::Json>(error->error));
}

}  // namespace
}  // namespace tavren::protocol
