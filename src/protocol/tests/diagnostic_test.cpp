/*
 * Fixes the exact text that diagnostic and diagnostic_text give for protocol values, from plain
 * candidates to host, viewer and broker messages. The first tests set the general rules for
 * structs, optionals, lists, ids and quoted text, and later ones apply them to nested messages.
 * Payload bytes are reduced to a size, while credentials and clipboard text become <redacted>.
 * Most tests compare whole strings, so a renamed, moved or added field needs a matching edit here.
 */
#include "protocol/diagnostic.hpp"

#include <gtest/gtest.h>

#include <string>

#include "protocol/control/broker_messages.hpp"
#include "protocol/control/codec_json.hpp"
#include "protocol/control/establishment_errors.hpp"
#include "protocol/media/media_diagnostic.hpp"

namespace tavren::protocol {
namespace {

using H = MediaHostToClient;

// Structs print their name and fields, optionals print None or Some(...), lists use brackets and
// ids wrap a quoted text. Socket addresses stay unquoted, and an empty list or id still prints its
// brackets or quotes.
TEST(Diagnostic, GeneralRule) {
  const Candidate host{CandidateKind::Host, *parse_socket_address("192.0.2.1:5000")};
  EXPECT_EQ(diagnostic(host), "Candidate { kind: Host, addr: 192.0.2.1:5000 }");
  const Candidate v6{CandidateKind::ServerReflexive, *parse_socket_address("[2001:db8::1]:443")};
  EXPECT_EQ(diagnostic(CandidatePair{host, v6}),
            "CandidatePair { local: Candidate { kind: Host, addr: 192.0.2.1:5000 }, remote: "
            "Candidate { kind: ServerReflexive, addr: [2001:db8::1]:443 } }");
  EXPECT_EQ(diagnostic(std::optional<uint32_t>()), "None");
  EXPECT_EQ(diagnostic(std::optional<uint32_t>(12)), "Some(12)");
  EXPECT_EQ(diagnostic(std::optional<SocketAddress>(host.addr)), "Some(192.0.2.1:5000)");
  EXPECT_EQ(diagnostic(std::vector<CodecSupport>{}), "[]");
  EXPECT_EQ(diagnostic(std::vector<CodecSupport>{{VideoCodec::H264, CodecTier::Hardware},
                                                 {VideoCodec::Vp8, CodecTier::Software}}),
            "[CodecSupport { codec: H264, tier: Hardware }, CodecSupport { codec: Vp8, tier: "
            "Software }]");
  // The inner quote is escaped, so an id cannot appear to end early in the output.
  EXPECT_EQ(diagnostic(SessionId("a\"b")), "SessionId(\"a\\\"b\")");
  EXPECT_EQ(diagnostic(TenantId("")), "TenantId(\"\")");
  // The origin is signed: -1920 must keep its sign and not print as a huge unsigned number.
  EXPECT_EQ(diagnostic(MonitorLayout{{{1, 1920, 1080, -1920, 0, 60}}}),
            "MonitorLayout { monitors: [MonitorInfo { monitor_id: 1, width: 1920, height: 1080, "
            "origin_x: -1920, origin_y: 0, refresh_hz: 60 }] }");
  EXPECT_EQ(diagnostic(BurstReport{1, 2, 3, 4}),
            "BurstReport { longest_run: 1, missing: 2, expected: 3, abandoned: 4 }");
  EXPECT_EQ(diagnostic(LinkClass::Congested), "Congested");
  // This enum prints in lower case with an underscore, unlike LinkClass above; the Join test
  // relies on the same form for unknown.
  EXPECT_EQ(diagnostic(NatMapping::PortDependent), "port_dependent");
}

// Text is decoded as UTF-8 before escaping. In the malformed case, C0 A2 would be an overlong
// double quote and ED A0 80 the surrogate U+D800; they are 2 + 3 bytes, hence five replacement
// marks.
TEST(Diagnostic, QuotesAndEscapesTexts) {
  EXPECT_EQ(diagnostic(std::string("say \"hi\"\n")), "\"say \\\"hi\\\"\\n\"");
  // The NUL is appended as a separate one-character string, because a literal passed as a C string
  // would stop at it.
  EXPECT_EQ(diagnostic(std::string("a\\b\tc\rd") + std::string(1, '\0')), "\"a\\\\b\\tc\\rd\\0\"");
  EXPECT_EQ(diagnostic(std::string("\x01\x7F\xC2\x85")), "\"\\u{1}\\u{7f}\\u{85}\"");
  // C3 A9 is a printable letter and is kept, while E2 80 A8 is the line separator U+2028 and is
  // escaped so that the output stays on one line.
  EXPECT_EQ(diagnostic(std::string("\xC3\xA9\xE2\x80\xA8")), "\"\xC3\xA9\\u{2028}\"");
  EXPECT_EQ(diagnostic(std::string("\xFF")), "\"\\u{fffd}\"");
  // Overlong forms and surrogates are broken UTF-8 too: each byte shows as U+FFFD.
  EXPECT_EQ(diagnostic(std::string("\xC0\xA2\xED\xA0\x80")),
            "\"\\u{fffd}\\u{fffd}\\u{fffd}\\u{fffd}\\u{fffd}\"");

  struct Case {
    std::string_view text;
    const char* printed;
  } cases[] = {
      {"plain", R"("plain")"},
      {"say \"hi\"\n", R"("say \"hi\"\n")"},
      {"a\\b\tc\rd", R"("a\\b\tc\rd")"},
      {std::string_view("\0\x01\x1f\x7f", 4), R"("\0\u{1}\u{1f}\u{7f}")"},
      {"\xC2\x85 \xC3\xA9", "\"\\u{85} \xC3\xA9\""},
  };
  for (const auto& c : cases) {
    // append_quoted adds to the end of its target, so each case needs a fresh string.
    std::string out;
    append_quoted(out, c.text);
    EXPECT_EQ(out, c.printed);
  }
}

TEST(Diagnostic, HostMessagesShowSizesNotPayloads) {
  // 1 << 20 is 1048576 bytes, the size expected in the text. Printing the bytes themselves would
  // make one video packet flood a log.
  EncodedPacket packet{
      5, true, 2, VideoCodec::H264, 1920, 1080, {10, 20, 30}, std::vector<uint8_t>(1 << 20, 7), 0};
  EXPECT_EQ(diagnostic(H{H::Packet{packet}}),
            "Packet(EncodedPacket { pts_ms: 5, keyframe: true, rung: 2, codec: H264, width: "
            "1920, height: 1080, timings: StageTimings { capture_us: 10, encode_us: 20, "
            "send_queue_us: 30 }, data: <1048576 bytes>, monitor_id: 0 })");
  EXPECT_EQ(diagnostic(H{H::Audio{AudioPacket{1, 2, AudioCodec::Opus, 48000, 2, {1, 2, 3}}}}),
            "Audio(AudioPacket { seq: 1, pts_ms: 2, codec: Opus, sample_rate: 48000, channels: "
            "2, data: <3 bytes> })");
  // 32 x 32 pixels at 4 bytes each make the 4096 bytes.
  EXPECT_EQ(diagnostic(H{H::CursorShape{1, 32, 32, 0, 0, std::vector<uint8_t>(4096)}}),
            "CursorShape { serial: 1, width: 32, height: 32, hotspot_x: 0, hotspot_y: 0, rgba: "
            "<4096 bytes> }");
  const std::string secret = "my password is hunter2";
  const std::string printed = diagnostic(H{H::Clipboard{secret}});
  EXPECT_EQ(printed, "Clipboard(<redacted>)");
  // Checked apart from the exact text, so that leaking the content fails even if the expected form
  // changes.
  EXPECT_EQ(printed.find("hunter2"), std::string::npos);
}

// Only three fields are set. The others print their defaults, which this test therefore fixes as
// well: changing a default in Accepted breaks it.
TEST(Diagnostic, OtherHostMessages) {
  H::Accepted accepted;
  accepted.build = "b";
  accepted.clipboard = ClipboardDirection::HostToClient;
  accepted.folder = AccessMode::ReadOnly;
  EXPECT_EQ(diagnostic(H{accepted}),
            "Accepted { build: \"b\", ten_bit: false, datagram_video: false, datagram_audio: "
            "false, clipboard: HostToClient, folder: ReadOnly, monitors: [], candidates: [] }");
  EXPECT_EQ(diagnostic(H{H::Error{"busy"}}), "Error(\"busy\")");
  // A message without fields prints its bare name, with no braces or parentheses.
  EXPECT_EQ(diagnostic(H{H::End{}}), "End");
  EXPECT_EQ(diagnostic(H{H::EchoReply{9}}), "EchoReply { token: 9 }");
  EXPECT_EQ(diagnostic(H{H::CursorState{1, 2, 3, true}}),
            "CursorState { serial: 1, x: 2, y: 3, visible: true }");
  EXPECT_EQ(diagnostic(H{H::CursorEmbedded{false}}), "CursorEmbedded { embedded: false }");
  EXPECT_EQ(diagnostic(H{H::HostDisplayChanged{1, 800, 600}}),
            "HostDisplayChanged { monitor_id: 1, width: 800, height: 600 }");
}

// Join carries a media token that must not reach a log, while the session id stays visible so that
// a line can be tied to its session. Fields left unset show their defaults, such as max_monitors:
// 1 and full_resolution: true.
TEST(Diagnostic, ViewerMessagesMaskCredentialsAndClipboard) {
  Join join;
  join.session = SessionId("s1");
  join.media_token = "secret-token";
  // A size prints as a tuple inside the optional, which explains the double parentheses in
  // Some((1920, 1080)).
  join.requested_size = PixelSize{1920, 1080};
  join.max_fps = 30;
  join.mapping = NatMapping::Unknown;
  EXPECT_EQ(diagnostic(ClientToMediaHost{join}),
            "Join { build: \"\", session: SessionId(\"s1\"), media_token: <redacted>, "
            "requested_size: Some((1920, 1080)), window_size: None, max_fps: Some(30), ten_bit: "
            "false, max_monitors: 1, reduce_color: false, codecs: [], datagrams: false, "
            "reserved_limit: None, reserved_flag: true, candidates: [], mapping: Some(unknown), "
            "full_resolution: true }");
  EXPECT_EQ(diagnostic(AttachRequest{SessionId("s1"), "secret-token"}),
            "AttachRequest { session: SessionId(\"s1\"), media_token: <redacted> }");
  EXPECT_EQ(diagnostic(ClientToMediaHost{ClientToMediaHost::Clipboard{"copied"}}),
            "Clipboard(<redacted>)");
  EXPECT_EQ(diagnostic(TypeTextRequest{"copied"}), "TypeTextRequest { text: <redacted> }");
  // The compressed form is reduced to a byte count, since the bytes could be unpacked back into
  // the copied text.
  EXPECT_EQ(diagnostic(ClipboardWire{ClipboardForm::Zstd, {1, 2, 3}}),
            "ClipboardWire { form: Zstd, bytes: <3 bytes> }");
  EXPECT_EQ(diagnostic(InputEvent{InputEvent::Button{MouseButton::extra_button(4), true}}),
            "Button { button: Extra(4), pressed: true }");
  // The cap is optional inside the message, so a plain 60 prints as Some(60).
  EXPECT_EQ(diagnostic(ClientToMediaHost{ClientToMediaHost::FrameRateCap{60}}),
            "FrameRateCap(Some(60))");
  LinkReport report;
  // A whole number in a floating-point field keeps its decimal part and prints as 1.0.
  report.loss = 1;
  report.min_delay_ms = -5;
  const std::string printed = diagnostic(report);
  // The expected prefix is exactly 24 characters long, including the space after the comma; a
  // change to one needs a change to the other.
  EXPECT_EQ(printed.substr(0, 24), "LinkReport { loss: 1.0, ");
  EXPECT_NE(printed.find("min_delay_ms: Some(-5), burst_reported: None"), std::string::npos);
}

TEST(Diagnostic, FrameErrors) {
  // The number is the payload of the error and prints in plain decimal.
  EXPECT_EQ(diagnostic(FrameError{FrameError::TooLarge{1048577}}), "TooLarge(1048577)");
  // The parser's message is quoted as text, followed by the line and column where it stopped.
  EXPECT_EQ(diagnostic(FrameError{FrameError::Json{"key must be a string", 1, 2}}),
            "Json(Error(\"key must be a string\", line: 1, column: 2))");
}

// The outer BrokerToClient adds no name of its own: the text starts with the alternative it holds.
// Desktops wraps its list in parentheses, while Authenticated has named fields and uses braces.
TEST(Diagnostic, PrintsBrokerReplies) {
  EXPECT_EQ(
      diagnostic_text(BrokerToClient{BrokerToClient::Authenticated{ClientId("c"), TenantId("t")}}),
      R"(Authenticated { client: ClientId("c"), tenant: TenantId("t") })");
  const DesktopInfo desktop{DesktopId("d"), "Office", HostId("h"),       "Linux",
                            true,           {},       EngineKind::Native};
  EXPECT_EQ(
      diagnostic_text(BrokerToClient{BrokerToClient::Desktops{{desktop}}}),
      R"(Desktops([DesktopInfo { id: DesktopId("d"), name: "Office", host: HostId("h"), os: "Linux", )"
      R"(online: true, codecs: [], engine: Native }]))");
  EXPECT_EQ(diagnostic_text(CodecSupport{VideoCodec::Vp8, CodecTier::Software}),
            "CodecSupport { codec: Vp8, tier: Software }");
}

// Covers both kinds of handoff, since each has its own token field: media_token for a native
// session and auth_token for an external engine. The endpoints and the session reference next to
// them stay readable.
TEST(Diagnostic, NeverShowsCredentials) {
  const SessionGrant grant{SessionId("s"), HostId("h"), DesktopId("d"), 42,
                           Handoff{NativeHandoff{"media-secret", "192.0.2.1:443", false,
                                                 std::nullopt, true, false, std::nullopt}}};
  const auto granted = diagnostic_text(BrokerToClient{BrokerToClient::SessionGranted{grant}});
  EXPECT_EQ(granted,
            R"(SessionGranted(SessionGrant { session: SessionId("s"), host: HostId("h"), )"
            R"(desktop: DesktopId("d"), expires_at_unix_ms: 42, handoff: Native { media_token: )"
            R"(<redacted>, relay_endpoint: Some("192.0.2.1:443"), via_relay: false, )"
            R"(host_cert_sha256: None, p2p: true, p2p_local: false, relay_family: None } }))");
  // This runs even when the comparison above fails, and reports a leaked token as a failure of its
  // own.
  EXPECT_EQ(granted.find("media-secret"), std::string::npos);

  const Handoff external{ExternalHandoff{
      EngineDescriptor{EngineKind::Dcv, "e:1", "ref", "engine-secret", EngineLaunch::UriScheme}}};
  EXPECT_EQ(diagnostic_text(external),
            R"(External { descriptor: EngineDescriptor { engine: Dcv, endpoint: "e:1", )"
            R"(session_ref: "ref", auth_token: <redacted>, launch: UriScheme } })");
}

// An address family prints as V4 or V6, both inside an optional and as a direct field.
TEST(Diagnostic, PrintsFamiliesCapitalised) {
  Handoff handoff{NativeHandoff{"t", std::nullopt, true, "ab", false, true, AddressFamily::V6}};
  EXPECT_NE(diagnostic_text(handoff).find(R"(host_cert_sha256: Some("ab"))"), std::string::npos);
  EXPECT_NE(diagnostic_text(handoff).find("relay_family: Some(V6)"), std::string::npos);
  EXPECT_EQ(diagnostic_text(NoRelayAddressInFamily{"relay.example:443", AddressFamily::V4}),
            R"(NoRelayAddressInFamily { endpoint: "relay.example:443", family: V4 })");
}

// The during field tells at which step the broker refused. An empty message keeps its quotes, so a
// refusal without a reason can still be recognised.
TEST(Diagnostic, PrintsEstablishmentErrors) {
  EXPECT_EQ(
      diagnostic_text(BrokerRefused{BrokerErrorCode::AuthFailed, "no", BrokerPhase::Authenticate}),
      R"(BrokerRefused { code: AuthFailed, message: "no", during: Authenticate })");
  EXPECT_EQ(
      diagnostic_text(BrokerRefused{BrokerErrorCode::DesktopOffline, "", BrokerPhase::Session}),
      R"(BrokerRefused { code: DesktopOffline, message: "", during: Session })");
  EXPECT_EQ(diagnostic_text(RelayRejected{"role already joined"}),
            R"(RelayRejected { reason: "role already joined" })");
}

}  // namespace
}  // namespace tavren::protocol
