/*
 * Checks how named settings become a TransportSettings, which log events that causes, and how the
 * outcome lands in ngtcp2's own structs. The tests pass a lookup built from a map in place of the
 * process environment, so a case sees only the values it lists. A log::Capture is made before the
 * call whose events it must catch, and a fresh one in each loop pass keeps the counts per case.
 * Values that cannot be used mostly fall back to a default; whether that is logged as a warning
 * differs by setting, and the tables pin this down.
 */
#include "quic/transport_settings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "env/log.hpp"
#include "quic/native/ngtcp2_settings.hpp"
#include "quic/number_settings.hpp"
#include "quic/tests/fake_lookup.hpp"

namespace tavren::quic {
namespace {

using testing::lookup_of;
using namespace std::chrono_literals;

// The texts below are used to pick events out of a capture, so a reworded log message makes the
// counts in the tests come out as 0.
const std::string kCcEvent =
    "quic: congestion controller (TAVREN_CC=cubic reverts to ngtcp2's default, bbr-bounded "
    "clamps the window to the measured delivery rate, forwarder is the relay's)";
const std::string kUnknownCc = "VESK_CC names a congestion controller this build does not know;" +
                               std::string(14, ' ') +
                               "it fell back to the default. Valid: bbr, bbr-bounded (or "
                               "bounded), forwarder (or relay), cubic, newreno, copa";
const std::string kGsoWord = "TAVREN_GSO is neither on nor off, so GSO stays on. 0 turns it off";
const std::string kGsoOff =
    "quic: GSO is off (TAVREN_GSO=0); ngtcp2 sends each datagram on its own";
const std::string kNoSystemCc =
    "quic: ngtcp2 cannot take the system's own congestion controllers; connections run its BBR "
    "instead";
const std::string kWindows = "quic: flow-control windows sized from the ladder's top rung";
const std::string kDatagramBounds =
    "quic: datagram queue bounds (TAVREN_DATAGRAM_SEND_BUFFER on the sender," +
    std::string(10, ' ') + "TAVREN_DATAGRAM_RECV_BUFFER on the receiver)";
const std::string kRefusal =
    "TAVREN_DATAGRAMS=0: refusing QUIC datagrams, so video and audio" + std::string(14, ' ') +
    "fall back to the reliable stream. Diagnostic only -- this gives" + std::string(14, ' ') +
    "up datagram video's whole point, which is not waiting for a" + std::string(14, ' ') +
    "retransmit of a frame that is already stale.";

TEST(TransportSettings, DefaultsWhenNothingIsSet) {
  log::Capture capture;
  const TransportSettings settings = transport_settings(lookup_of({}));
  // Follows from the peak rate and round trip logged below: 80,000 kbit/s for 400 ms is 32,000,000
  // bits, or 4,000,000 bytes.
  EXPECT_EQ(settings.stream_receive_window, 4'000'000u);
  // The connection's window is four times that of one stream.
  EXPECT_EQ(settings.connection_receive_window, 16'000'000u);
  EXPECT_EQ(settings.congestion.kind, CongestionKind::bbr);
  EXPECT_EQ(ngtcp2_algo(settings.congestion), NGTCP2_CC_ALGO_BBR);
  EXPECT_TRUE(settings.segmentation_offload);
  EXPECT_EQ(settings.idle_timeout, 15s);
  // Well below the idle timeout, so that three keep-alives fit into one idle period.
  EXPECT_EQ(settings.keep_alive, 4s);
  EXPECT_EQ(settings.datagram_send_buffer, 262'144u);
  EXPECT_EQ(settings.datagram_receive_buffer, 262'144u);

  const auto events = capture.events();
  // Windows, congestion and datagram bounds are reported in this order. The exact count also shows
  // that the defaults cause no warning and no note about GSO.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].level, log::Level::Debug);
  EXPECT_EQ(events[0].message, kWindows);
  EXPECT_EQ(events[0].field("stream_receive_window"), "4000000");
  EXPECT_EQ(events[0].field("peak_kbps"), "80000");
  EXPECT_EQ(events[0].field("worst_case_rtt_ms"), "400");
  EXPECT_EQ(events[1].level, log::Level::Info);
  EXPECT_EQ(events[1].message, kCcEvent);
  // Plain bbr has no parameters to report, so the name is the only field.
  ASSERT_EQ(events[1].fields.size(), 1u);
  EXPECT_EQ(events[1].field("congestion"), "bbr");
  EXPECT_EQ(events[2].message, kDatagramBounds);
  EXPECT_EQ(events[2].field("send_bytes"), "262144");
  EXPECT_EQ(events[2].field("recv_bytes"), "262144");
  for (const auto& event : events)
    EXPECT_EQ(event.target, "vesk_quic");
}

struct CcCase {
  const char* value;
  CongestionKind kind;
  // Whether the value is reported as unknown, as opposed to being quietly treated as unset.
  bool unknown_warning;
};

// Names match without regard to case or surrounding blanks, and some have aliases: " Reno " gives
// newreno and "relay" gives forwarder. An unknown name such as "vegas" falls back to bbr with one
// warning, while a value of blanks alone gives bbr without one.
TEST(TransportSettings, ChoosesTheCongestionControllerByName) {
  const CcCase cases[] = {
      {" Reno ", CongestionKind::newreno, false},
      {"BOUNDED", CongestionKind::bbr_bounded, false},
      {"BBR", CongestionKind::bbr, false},
      {"vegas", CongestionKind::bbr, true},
      {"", CongestionKind::bbr, false},
      {"   ", CongestionKind::bbr, false},
      {"cubic", CongestionKind::cubic, false},
      {"relay", CongestionKind::forwarder, false},
      {"Copa", CongestionKind::copa, false},
      {"newreno", CongestionKind::newreno, false},
      {"bbr-bounded", CongestionKind::bbr_bounded, false},
  };
  for (const auto& c : cases) {
    log::Capture capture;
    const auto settings = transport_settings(lookup_of({{"TAVREN_CC", c.value}}));
    EXPECT_EQ(settings.congestion.kind, c.kind) << c.value;
    const auto warnings = capture.with_message(kUnknownCc);
    // Asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(warnings.size(), c.unknown_warning ? 1u : 0u) << c.value;
    if (c.unknown_warning) {
      EXPECT_EQ(warnings[0].level, log::Level::Warn);
      EXPECT_EQ(warnings[0].field("requested"), c.value);
      EXPECT_EQ(warnings[0].field("applied"), "bbr");
    }
  }
}

// Trimming serves the comparison only; the warning shows the value as it was set.
TEST(TransportSettings, UnknownNameKeepsItsBlanksInTheWarning) {
  log::Capture capture;
  (void)transport_settings(lookup_of({{"TAVREN_CC", " vegas "}}));
  ASSERT_EQ(capture.with_message(kUnknownCc).size(), 1u);
  EXPECT_EQ(capture.with_message(kUnknownCc)[0].field("requested"), " vegas ");
}

// ngtcp2 has no counterpart for copa, bbr-bounded and forwarder, so these map to its BBR and are
// reported, although the settings keep the kind that was chosen. Its own cubic, reno and bbr map
// directly without a notice.
TEST(TransportSettings, SystemControllersRunOnNgtcp2Bbr) {
  struct Case {
    const char* value;
    ngtcp2_cc_algo algo;
    bool substituted;
  };
  const Case cases[] = {
      {"copa", NGTCP2_CC_ALGO_BBR, true},      {"bbr-bounded", NGTCP2_CC_ALGO_BBR, true},
      {"forwarder", NGTCP2_CC_ALGO_BBR, true}, {"cubic", NGTCP2_CC_ALGO_CUBIC, false},
      {"newreno", NGTCP2_CC_ALGO_RENO, false}, {"bbr", NGTCP2_CC_ALGO_BBR, false}};
  for (const auto& c : cases) {
    // The capture spans both calls below, so the notice counts whichever of them logs it.
    log::Capture capture;
    const auto settings = transport_settings(lookup_of({{"TAVREN_CC", c.value}}));
    EXPECT_EQ(ngtcp2_algo(settings.congestion), c.algo) << c.value;
    const auto warnings = capture.with_message(kNoSystemCc);
    ASSERT_EQ(warnings.size(), c.substituted ? 1u : 0u) << c.value;
    if (c.substituted) {
      // Holds because the table uses the canonical names; an alias such as "bounded" is logged as
      // "bbr-bounded".
      EXPECT_EQ(warnings[0].field("congestion"), c.value);
    }
  }
}

TEST(TransportSettings, CongestionEventCarriesTheParametersOfTheChoice) {
  // Returns the settings with their congestion event. The count is only expected, because
  // ASSERT_EQ returns void and cannot be used in a lambda that returns a value; the empty event
  // stands in so that a missing one does not index past the end.
  const auto fields_for = [](std::map<std::string, std::string> values) {
    log::Capture capture;
    const auto settings = transport_settings(lookup_of(std::move(values)));
    const auto events = capture.with_message(kCcEvent);
    EXPECT_EQ(events.size(), 1u);
    return std::make_pair(settings, events.empty() ? log::Event{} : events[0]);
  };

  // An event lists only the parameters its controller uses. A field that is absent converts to
  // false, which is how the checks below tell it from one that is present.
  auto [bounded, bounded_event] = fields_for({{"TAVREN_CC", "bounded"},
                                              {"TAVREN_CC_BDP_MULTIPLE", "3"},
                                              {"TAVREN_CC_TARGET_QUEUE_MS", "120"}});
  ASSERT_TRUE(bounded.congestion.bounded);
  EXPECT_EQ(bounded.congestion.bounded->target_queue_ms, 120u);
  EXPECT_EQ(bounded_event.field("congestion"), "bbr-bounded");
  EXPECT_EQ(bounded_event.field("bdp_multiple"), "3");
  EXPECT_EQ(bounded_event.field("target_queue_ms"), "120");
  EXPECT_FALSE(bounded_event.field("floor_mbit_s"));
  EXPECT_FALSE(bounded_event.field("copa_delta"));

  // The forwarder keeps its parameters in the same bounded member and is told apart by its role.
  // With nothing else set it reports a multiple of 2 and a floor of 40, and no target queue.
  auto [forwarder, forwarder_event] = fields_for({{"TAVREN_CC", "forwarder"}});
  EXPECT_EQ(forwarder.congestion.bounded->role, ControllerRole::forwarder);
  EXPECT_EQ(forwarder_event.field("bdp_multiple"), "2");
  EXPECT_EQ(forwarder_event.field("floor_mbit_s"), "40");
  EXPECT_FALSE(forwarder_event.field("target_queue_ms"));

  // Copa has its own member and does not report the fields of the bounded controllers.
  auto [copa, copa_event] = fields_for({{"TAVREN_CC", "copa"}, {"TAVREN_CC_COPA_DELTA", "0.1"}});
  ASSERT_TRUE(copa.congestion.copa);
  EXPECT_DOUBLE_EQ(copa.congestion.copa->delta, 0.1);
  EXPECT_EQ(copa_event.field("copa_delta"), "0.1");
  EXPECT_FALSE(copa_event.field("bdp_multiple"));
}

// Case and surrounding blanks are ignored, so " 0 " and "OFF" both turn GSO off. A word that is
// not recognised, like "maybe", leaves it on and is warned about; the notice that GSO is off
// appears only when it really is.
TEST(TransportSettings, GsoWords) {
  struct Case {
    const char* value;
    bool on;
    bool word_warning;
  };
  const Case cases[] = {{"False", false, false}, {"yes", true, false},  {"maybe", true, true},
                        {" 0 ", false, false},   {"OFF", false, false}, {"1", true, false},
                        {"", true, false},       {"true", true, false}, {"no", false, false}};
  for (const auto& c : cases) {
    log::Capture capture;
    const auto settings = transport_settings(lookup_of({{"TAVREN_GSO", c.value}}));
    EXPECT_EQ(settings.segmentation_offload, c.on) << c.value;
    EXPECT_EQ(capture.with_message(kGsoOff).size(), c.on ? 0u : 1u) << c.value;
    const auto warnings = capture.with_message(kGsoWord);
    ASSERT_EQ(warnings.size(), c.word_warning ? 1u : 0u) << c.value;
    if (c.word_warning) {
      EXPECT_EQ(warnings[0].field("requested"), c.value);
    }
  }
  // No value at all means on.
  EXPECT_TRUE(gso_setting_on(std::nullopt));
  EXPECT_FALSE(gso_enabled(lookup_of({{"TAVREN_GSO", "off"}})));
}

TEST(TransportSettings, ReceiveWindows) {
  struct Case {
    const char* value;
    // Empty when the window cannot be represented, which is not the same as falling back to the
    // default.
    std::optional<uint64_t> stream;
    std::optional<uint64_t> connection;
  };
  // QUIC's variable-length integers end at 2^62 - 1. 2^61 therefore fits for the stream while four
  // times that does not fit for the connection, and 2^62 fits for neither. 2^64 does not even
  // parse as a 64-bit number, so like "-1", "8e6" and "0" it gives the defaults.
  const Case cases[] = {
      {"+8000000", 8'000'000, 32'000'000},
      {"-1", 4'000'000, 16'000'000},
      {"8e6", 4'000'000, 16'000'000},
      {"0", 4'000'000, 16'000'000},
      {"", 4'000'000, 16'000'000},
      {"2305843009213693952", uint64_t{1} << 61, std::nullopt},  // 2^61: 4x is 2^63
      {"4611686018427387904", std::nullopt, std::nullopt},       // 2^62
      {"18446744073709551616", 4'000'000, 16'000'000},           // 2^64 overflows
  };
  for (const auto& c : cases) {
    log::Capture capture;
    const auto settings =
        transport_settings(lookup_of({{"TAVREN_STREAM_RECEIVE_WINDOW", c.value}}));
    EXPECT_EQ(settings.stream_receive_window, c.stream) << c.value;
    EXPECT_EQ(settings.connection_receive_window, c.connection) << c.value;
    EXPECT_TRUE(capture.with_message(kWindows).size() == 1u) << c.value;
    // Unlike the congestion and GSO words, an unusable number is replaced without a warning.
    for (const auto& event : capture.events())
      EXPECT_NE(event.level, log::Level::Warn) << c.value;
  }
  log::Capture capture;
  (void)transport_settings(lookup_of({{"TAVREN_STREAM_RECEIVE_WINDOW", "4611686018427387904"}}));
  // The event still reports the number that was asked for, although the setting itself ended up
  // empty.
  EXPECT_EQ(capture.with_message(kWindows)[0].field("stream_receive_window"),
            "4611686018427387904");
}

TEST(TransportSettings, TimersAndDatagramBuffers) {
  const auto settings = transport_settings(lookup_of({{"TAVREN_IDLE_TIMEOUT_MS", "1500"},
                                                      {"TAVREN_KEEPALIVE_MS", " 250 "},
                                                      {"TAVREN_DATAGRAM_SEND_BUFFER", "1000"},
                                                      {"TAVREN_DATAGRAM_RECV_BUFFER", "2000"}}));
  EXPECT_EQ(settings.idle_timeout, 1500ms);
  EXPECT_EQ(settings.keep_alive, 250ms);
  EXPECT_EQ(settings.datagram_send_buffer, 1000u);
  EXPECT_EQ(settings.datagram_receive_buffer, 2000u);

  // Zero selects the default and does not switch the timeout off.
  EXPECT_EQ(transport_settings(lookup_of({{"TAVREN_IDLE_TIMEOUT_MS", "0"}})).idle_timeout, 15s);
  // 2^62 milliseconds is out of range, and here the result is no timeout rather than the default
  // of 15 s.
  EXPECT_FALSE(transport_settings(lookup_of({{"TAVREN_IDLE_TIMEOUT_MS", "4611686018427387904"}}))
                   .idle_timeout);
}

// The value is compared as it stands, with no trimming: "0 " and "00" leave datagrams on, although
// " 0 " is enough to turn GSO off.
TEST(TransportSettings, OnlyASingleZeroRefusesDatagrams) {
  struct Case {
    const char* value;
    bool refused;
  };
  const Case cases[] = {{"0", true},   {"0 ", false},    {" 0", false},
                        {"00", false}, {"false", false}, {"1", false}};
  for (const auto& c : cases) {
    log::Capture capture;
    const auto settings = transport_settings(lookup_of({{"TAVREN_DATAGRAMS", c.value}}));
    // A refusal is expressed by an empty receive buffer; apply_to_ngtcp2 then announces a frame
    // size of 0.
    EXPECT_EQ(settings.datagram_receive_buffer.has_value(), !c.refused) << c.value;
    const auto warnings = capture.with_message(kRefusal);
    ASSERT_EQ(warnings.size(), c.refused ? 1u : 0u) << c.value;
    if (c.refused) {
      EXPECT_EQ(warnings[0].level, log::Level::Warn);
    }
  }
}

TEST(TransportSettings, AppliesToNgtcp2) {
  ngtcp2_settings ng_settings;
  ngtcp2_transport_params params;
  // Both structs need ngtcp2's defaults first, since apply_to_ngtcp2 is only seen here to set some
  // of their fields.
  ngtcp2_settings_default(&ng_settings);
  ngtcp2_transport_params_default(&params);
  apply_to_ngtcp2(transport_settings(lookup_of({{"TAVREN_CC", "cubic"},
                                                {"TAVREN_STREAM_RECEIVE_WINDOW", "1000"},
                                                {"TAVREN_IDLE_TIMEOUT_MS", "1500"}})),
                  ng_settings, params);
  EXPECT_EQ(ng_settings.cc_algo, NGTCP2_CC_ALGO_CUBIC);
  EXPECT_EQ(params.initial_max_stream_data_bidi_local, 1000u);
  EXPECT_EQ(params.initial_max_stream_data_bidi_remote, 1000u);
  EXPECT_EQ(params.initial_max_stream_data_uni, 1000u);
  // Four times the stream window of 1000.
  EXPECT_EQ(params.initial_max_data, 4000u);
  // ngtcp2 counts durations in nanoseconds, so the milliseconds have to be scaled.
  EXPECT_EQ(params.max_idle_timeout, 1500 * NGTCP2_MILLISECONDS);
  EXPECT_EQ(params.max_datagram_frame_size, kMaxDatagramFrameSize);

  // ngtcp2's own windows are 0: an unrepresentable window must not leave a stalled stream.
  apply_to_ngtcp2(
      transport_settings(lookup_of(
          {{"TAVREN_STREAM_RECEIVE_WINDOW", "4611686018427387904"}, {"TAVREN_DATAGRAMS", "0"}})),
      ng_settings, params);
  // The same structs are used again, so this also shows that the 1000 and 4000 of the first call
  // are overwritten. The empty windows turn into the defaults.
  EXPECT_EQ(params.initial_max_stream_data_bidi_remote, 4'000'000u);
  EXPECT_EQ(params.initial_max_data, 16'000'000u);
  // A maximum of 0 tells the other side not to send datagrams.
  EXPECT_EQ(params.max_datagram_frame_size, 0u);
}

// The parser itself takes one optional plus sign and then digits only, up to 2^64 - 1; blanks are
// dealt with by env_u64 before it. In the case with the ideographic space the literal is split in
// two because a hex escape swallows the hex digits that follow it, and the 12 would become part of
// the last byte.
TEST(NumberSettings, StrictUnsignedDecimal) {
  EXPECT_EQ(parse_unsigned_decimal("+42"), 42u);
  EXPECT_EQ(parse_unsigned_decimal("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"", "+", "-1", "++1", "1 2", "0x10", "18446744073709551616", "1.0"})
    EXPECT_FALSE(parse_unsigned_decimal(bad)) << bad;
  // Unicode white space around the number is trimmed (U+3000 ideographic space).
  EXPECT_EQ(env_u64("N", 7,
                    lookup_of({{"N",
                                "\xE3\x80\x80"
                                "12\t"}})),
            12u);
  // The second argument is the value used when the name is not set.
  EXPECT_EQ(env_u64("N", 7, lookup_of({})), 7u);
}

}  // namespace
}  // namespace tavren::quic
