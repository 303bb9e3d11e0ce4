/*
 * Checks a link report from the session's figures to the bytes the host reads. The first tests
 * call the filling, judging and logging functions directly. The last one starts a QUIC peer with a
 * certificate made for the test, connects a client endpoint to it and sends three reports over one
 * stream. The peer stores the frames it reads behind a mutex, and the test drives the client's
 * io_context until all have arrived or a deadline passes, then compares classes and bytes.
 */
#include <future>
#include <mutex>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "env/log.hpp"
#include "media/link/link_report.hpp"
#include "peers/quic_peer.hpp"
#include "quic/endpoint.hpp"
#include "quic/stream_frames.hpp"
#include "quic/udp_socket.hpp"
#include "support/deadline.hpp"
#include "support/test_pki.hpp"
#include "trust/pin.hpp"

namespace tavren::media {
namespace {

using protocol::BurstReport;
using protocol::LinkReport;
using Bytes = std::vector<uint8_t>;

TEST(LinkReport, SessionFiguresAreTakenAndDriftSaturates) {
  struct Case {
    std::optional<int64_t> drift;
    std::optional<int32_t> sent;
  };
  // The first two drifts lie beyond the int32_t range and stop at its ends; INT32_MIN itself
  // passes unchanged, and no drift stays no drift.
  for (const Case& c : {Case{-5000000000, INT32_MIN}, Case{5000000000, INT32_MAX},
                        Case{INT32_MIN, INT32_MIN}, Case{-12, -12}, Case{std::nullopt, {}}}) {
    LinkReport report;
    uint32_t stalls = 4;
    std::optional<int64_t> drift = c.drift;
    add_session_figures(report, 37, stalls, drift);
    EXPECT_EQ(report.min_delay_ms, c.sent);
    EXPECT_EQ(report.audio_loss_pct, 37);
    EXPECT_EQ(report.decoder_stalls, 4u);
    EXPECT_EQ(stalls, 0u);
    EXPECT_FALSE(drift);
  }
}

TEST(LinkReport, VerdictCarriesFloorAndInflation) {
  LinkClassifier classifier;
  LinkReport report;
  report.loss = 0.01f;
  // An RTT of 0 is no sample: the report still counts as the first one, so the class is Unknown,
  // but no floor is set and the inflation keeps its default.
  report.rtt_ms = 0;
  auto first = judge_link(classifier, report);
  EXPECT_EQ(first.link_class, LinkClass::Unknown);
  EXPECT_FALSE(first.rtt_floor_ms);
  EXPECT_EQ(first.inflation, 1.0f);
  report.rtt_ms = 40;
  (void)judge_link(classifier, report);
  // The call before set the floor to 40, so 50 gives exactly 1.25, the ratio at which a lossy link
  // becomes congested.
  report.rtt_ms = 50;
  auto third = judge_link(classifier, report);
  EXPECT_EQ(third.link_class, LinkClass::Congested);
  EXPECT_EQ(third.rtt_floor_ms, 40u);
  EXPECT_FLOAT_EQ(third.inflation, 1.25f);
  EXPECT_EQ(stored_link_class(LinkClass::Unknown), 255);
  EXPECT_EQ(stored_link_class(LinkClass::Lossy), 3);
}

TEST(LinkReport, DebugEventNamesTheFigures) {
  log::Capture capture;
  // The loss is a fraction and is logged as a percentage with two decimals, so 0.0123 appears as
  // 1.23.
  LinkReport report{0.0123f, 5000, 5000, 50, std::nullopt, BurstReport{3, 9, 200, 1}, 0, 0, 0, 250};
  log_link_report({LinkClass::Congested, 40, 1.25f}, report, {9, 3, 1.5});
  // Without a floor or bursts, the floor is logged as None and the mean field is missing
  // altogether.
  log_link_report({LinkClass::Unknown, std::nullopt, 1.0f}, LinkReport{}, {});
  const auto events = capture.with_message("client: link report");
  ASSERT_EQ(events.size(), 2u);
  const auto& e = events[0];
  EXPECT_EQ(e.level, log::Level::Debug);
  EXPECT_EQ(e.target, "vesk::link");
  EXPECT_EQ(e.field("class"), "Congested");
  EXPECT_EQ(e.field("loss_pct"), "1.23");
  EXPECT_EQ(e.field("rtt_ms"), "50");
  EXPECT_EQ(e.field("rtt_floor_ms"), "Some(40)");
  EXPECT_EQ(e.field("inflation"), "1.25");
  EXPECT_EQ(e.field("goodput_kbps"), "5000");
  EXPECT_EQ(e.field("shards_missing"), "9");
  EXPECT_EQ(e.field("burst_max"), "3");
  EXPECT_EQ(e.field("burst_mean"), "1.50");
  EXPECT_EQ(e.field("burst_reported"),
            "Some(BurstReport { longest_run: 3, missing: 9, expected: 200, abandoned: 1 })");
  EXPECT_EQ(events[1].field("class"), "Unknown");
  EXPECT_EQ(events[1].field("rtt_floor_ms"), "None");
  EXPECT_FALSE(events[1].field("burst_mean"));
  EXPECT_EQ(events[1].field("burst_reported"), "None");
}

// The frames a test peer read from the viewer's media stream.
struct ReceivedFrames {
  // Guards frames, which the peer's stream handler fills while the test counts them.
  std::mutex mutex;
  std::vector<Bytes> frames;
};

TEST(LinkReport, HostReceivesTheReportsByteForByte) {
  tavren::testing::TestPki pki;
  tavren::testing::CertRequest root;
  root.name = "root";
  root.ca = true;
  pki.define(root);
  tavren::testing::CertRequest leaf;
  leaf.name = "localhost";
  leaf.issuer = "root";
  leaf.dns_names = {"localhost"};
  pki.define(leaf);

  auto received = std::make_shared<ReceivedFrames>();
  tavren::testing::QuicPeerOptions options;
  options.certificate_pem = pki["localhost"].pem;
  options.key_path = pki["localhost"].key_path;
  options.on_stream = [received](quic::Stream stream) -> asio::awaitable<void> {
    for (;;) {
      auto frame = co_await quic::read_media_frame(stream, 1 << 16);
      if (!frame.ok()) co_return;
      // Taken after the co_await, so the lock is not held while the coroutine is suspended.
      std::lock_guard lock(received->mutex);
      received->frames.push_back(std::move(*frame));
    }
  };
  tavren::testing::QuicPeer peer(std::move(options));

  auto config = std::make_shared<quic::ClientConfig>();
  config->alpn = "vesk-media/1";
  const std::string pin = trust::certificate_sha256_hex(pki["localhost"].der);
  // Accepts the peer by the hash of its own certificate; the chain and the host name play no part.
  config->verifier = [pin](trust::ByteView ee, std::span<const trust::Der>, std::string_view) {
    return trust::check_pinned_certificate(ee, pin);
  };
  config->transport = std::make_shared<const quic::TransportSettings>();
  asio::io_context io;
  auto socket = quic::create_udp_socket(*protocol::parse_socket_address("0.0.0.0:0"),
                                        quic::UdpSocketEnvironment{.link_report = [] {}});
  ASSERT_TRUE(socket.ok());
  auto endpoint = quic::Endpoint::open(io.get_executor(), std::move(*socket), config);

  // Scripted periods: loss and RTT drive the classes; the rest rides along unchanged.
  std::vector<LinkReport> reports(3);
  reports[0] = LinkReport{0.01f, 5000, 4800, 40, -3, BurstReport{4, 9, 1000, 1}, 7, 0, 123456, 250};
  reports[1] = LinkReport{0.01f, 1, 2, 40, std::nullopt, std::nullopt, 0, 0, 0, 0xFFFFFFFF};
  // Only this report's RTT differs from the floor of 40 set by the first: 50 over 40 is 1.25,
  // hence Congested in the list below.
  reports[2] = LinkReport{0.01f, 0, 0, 50, std::nullopt, std::nullopt, 100, 0, 1, 60};
  LinkClassifier classifier;
  std::vector<LinkClass> classes;
  // Runs on the endpoint's strand and captures by reference, so the locals it uses must live until
  // it has finished.
  auto done = asio::co_spawn(
      endpoint->strand(),
      [&]() -> asio::awaitable<Status> {
        auto connection = co_await endpoint->connect(peer.address(), "localhost");
        if (!connection.ok()) co_return connection.error();
        auto stream = (*connection)->open_bidi_stream();
        if (!stream.ok()) co_return stream.error();
        for (auto& report : reports) {
          classes.push_back(judge_link(classifier, report).link_class);
          // Awaited one at a time on a single stream, so the frames arrive in the order of
          // reports.
          co_await write_link_report(*stream, report);
        }
        co_return Status{};
      },
      asio::use_future);
  const tavren::testing::Deadline deadline(std::chrono::seconds(15));
  const auto frames_in = [&] {
    std::lock_guard lock(received->mutex);
    return received->frames.size();
  };
  // The client makes progress only while run_for runs this io_context; the short slices let the
  // frame count and the deadline be looked at in between.
  while (frames_in() < reports.size() && !deadline.passed())
    io.run_for(std::chrono::milliseconds(10));
  // Checked without waiting, because get on an unfinished future would block forever now that io
  // is no longer run.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  const Status status = done.get();
  ASSERT_TRUE(status.ok()) << status.error().full();
  EXPECT_EQ(classes, (std::vector{LinkClass::Unknown, LinkClass::Lossy, LinkClass::Congested}));

  // Variant 1, then the ten fields little-endian: f32, u32, u32, u32, optional i32,
  // optional four u32, u8, u32, u64, u32.
  const std::vector<Bytes> expected{
      {0x01, 0x00, 0x00, 0x00, 0x0A, 0xD7, 0x23, 0x3C, 0x88, 0x13, 0x00, 0x00, 0xC0, 0x12, 0x00,
       0x00, 0x28, 0x00, 0x00, 0x00, 0x01, 0xFD, 0xFF, 0xFF, 0xFF, 0x01, 0x04, 0x00, 0x00, 0x00,
       0x09, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00,
       0x00, 0x00, 0x40, 0xE2, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFA, 0x00, 0x00, 0x00},
      {0x01, 0x00, 0x00, 0x00, 0x0A, 0xD7, 0x23, 0x3C, 0x01, 0x00, 0x00, 0x00, 0x02,
       0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
      {0x01, 0x00, 0x00, 0x00, 0x0A, 0xD7, 0x23, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00,
       0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00,
       0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00},
  };
  std::lock_guard lock(received->mutex);
  EXPECT_EQ(received->frames, expected);
}

}  // namespace
}  // namespace tavren::media
