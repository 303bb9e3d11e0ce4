#include "protocol/media/media_diagnostic.hpp"

#include "protocol/overloaded.hpp"

namespace tavren::protocol {
namespace {

using H = MediaHostToClient;

std::string_view name(CandidateKind kind) {
  switch (kind) {
    case CandidateKind::Host:
      return "Host";
    case CandidateKind::ServerReflexive:
      return "ServerReflexive";
    case CandidateKind::PeerReflexive:
      return "PeerReflexive";
  }
  return "?";
}

std::string_view name(ClipboardDirection direction) {
  switch (direction) {
    case ClipboardDirection::None:
      return "None";
    case ClipboardDirection::HostToClient:
      return "HostToClient";
    case ClipboardDirection::ClientToHost:
      return "ClientToHost";
    case ClipboardDirection::Both:
      return "Both";
  }
  return "?";
}

std::string_view name(AccessMode mode) {
  switch (mode) {
    case AccessMode::None:
      return "None";
    case AccessMode::ReadOnly:
      return "ReadOnly";
    case AccessMode::ReadWrite:
      return "ReadWrite";
  }
  return "?";
}

void print(std::string& out, const H::Accepted& m) {
  DiagnosticRecord(out, "Accepted")
      .member("build", m.build)
      .member("ten_bit", m.ten_bit)
      .member("datagram_video", m.datagram_video)
      .member("datagram_audio", m.datagram_audio)
      .member("clipboard", m.clipboard)
      .member("folder", m.folder)
      .member("monitors", m.monitors)
      .member("candidates", m.candidates)
      .close();
}
void print(std::string& out, const H::Clipboard&) {
  out += "Clipboard(";
  out += kRedactionMark;
  out += ')';
}
void print(std::string& out, const H::Packet& m) {
  append_wrapped(out, "Packet", m.packet);
}
void print(std::string& out, const H::Audio& m) {
  append_wrapped(out, "Audio", m.packet);
}
void print(std::string& out, const H::Error& m) {
  append_wrapped(out, "Error", m.text);
}
void print(std::string& out, const H::End&) {
  out += "End";
}
void print(std::string& out, const H::EchoReply& m) {
  DiagnosticRecord(out, "EchoReply").member("token", m.token).close();
}
void print(std::string& out, const H::CursorShape& m) {
  DiagnosticRecord(out, "CursorShape")
      .member("serial", m.serial)
      .member("width", m.width)
      .member("height", m.height)
      .member("hotspot_x", m.hotspot_x)
      .member("hotspot_y", m.hotspot_y)
      .verbatim("rgba", byte_count(m.rgba.size()))
      .close();
}
void print(std::string& out, const H::CursorState& m) {
  DiagnosticRecord(out, "CursorState")
      .member("serial", m.serial)
      .member("x", m.x)
      .member("y", m.y)
      .member("visible", m.visible)
      .close();
}
void print(std::string& out, const H::CursorEmbedded& m) {
  DiagnosticRecord(out, "CursorEmbedded").member("embedded", m.embedded).close();
}
void print(std::string& out, const H::HostDisplayChanged& m) {
  DiagnosticRecord(out, "HostDisplayChanged")
      .member("monitor_id", m.monitor_id)
      .member("width", m.width)
      .member("height", m.height)
      .close();
}

using C = ClientToMediaHost;

void print(std::string& out, const Join& m) {
  append_diagnostic(out, m);
}
void print(std::string& out, const LinkReport& m) {
  append_diagnostic(out, m);
}
void print(std::string& out, const C::Audio& m) {
  append_wrapped(out, "Audio", m.packet);
}
void print(std::string& out, const C::Input& m) {
  append_wrapped(out, "Input", m.event);
}
void print(std::string& out, const C::Bye&) {
  out += "Bye";
}
void print(std::string& out, const C::RequestKeyframe&) {
  out += "RequestKeyframe";
}
void print(std::string& out, const C::Clipboard&) {
  out += "Clipboard(";
  out += kRedactionMark;
  out += ')';
}
void print(std::string& out, const C::RenderTarget& m) {
  DiagnosticRecord(out, "RenderTarget")
      .member("width", m.width)
      .member("height", m.height)
      .member("monitor", m.monitor)
      .close();
}
void print(std::string& out, const C::AudioEnabled& m) {
  append_wrapped(out, "AudioEnabled", m.enabled);
}
void print(std::string& out, const C::FrameRateCap& m) {
  append_wrapped(out, "FrameRateCap", m.cap);
}
void print(std::string& out, const C::Echo& m) {
  DiagnosticRecord(out, "Echo").member("token", m.token).close();
}
void print(std::string& out, const C::FullResolution& m) {
  append_wrapped(out, "FullResolution", m.enabled);
}

void print(std::string& out, const InputEvent::PointerMove& m) {
  DiagnosticRecord(out, "PointerMove")
      .member("x", m.x)
      .member("y", m.y)
      .member("monitor", m.monitor)
      .close();
}
void print(std::string& out, const InputEvent::Button& m) {
  DiagnosticRecord(out, "Button").member("button", m.button).member("pressed", m.pressed).close();
}
void print(std::string& out, const InputEvent::Wheel& m) {
  DiagnosticRecord(out, "Wheel").member("dx", m.dx).member("dy", m.dy).close();
}
void print(std::string& out, const InputEvent::Key& m) {
  DiagnosticRecord(out, "Key")
      .member("scan_code", m.scan_code)
      .member("pressed", m.pressed)
      .close();
}
void print(std::string& out, const InputEvent::CtrlAltDel&) {
  out += "CtrlAltDel";
}

std::string pixel_size(const std::optional<PixelSize>& size) {
  if (!size) return "None";
  return fmt::format("Some(({}, {}))", size->first, size->second);
}

}  // namespace

void append_diagnostic(std::string& out, CandidateKind kind) {
  out += name(kind);
}
void append_diagnostic(std::string& out, const Candidate& candidate) {
  DiagnosticRecord(out, "Candidate")
      .member("kind", candidate.kind)
      .member("addr", candidate.addr)
      .close();
}
void append_diagnostic(std::string& out, const CandidatePair& pair) {
  DiagnosticRecord(out, "CandidatePair")
      .member("local", pair.local)
      .member("remote", pair.remote)
      .close();
}
void append_diagnostic(std::string& out, NatMapping mapping) {
  out += name(mapping);
}
void append_diagnostic(std::string& out, LinkClass link) {
  out += name(link);
}
void append_diagnostic(std::string& out, const BurstReport& report) {
  DiagnosticRecord(out, "BurstReport")
      .member("longest_run", report.longest_run)
      .member("missing", report.missing)
      .member("expected", report.expected)
      .member("abandoned", report.abandoned)
      .close();
}
void append_diagnostic(std::string& out, const StageTimings& timings) {
  DiagnosticRecord(out, "StageTimings")
      .member("capture_us", timings.capture_us)
      .member("encode_us", timings.encode_us)
      .member("send_queue_us", timings.send_queue_us)
      .close();
}
void append_diagnostic(std::string& out, const EncodedPacket& packet) {
  DiagnosticRecord(out, "EncodedPacket")
      .member("pts_ms", packet.pts_ms)
      .member("keyframe", packet.keyframe)
      .member("rung", packet.rung)
      .member("codec", packet.codec)
      .member("width", packet.width)
      .member("height", packet.height)
      .member("timings", packet.timings)
      .verbatim("data", byte_count(packet.data.size()))
      .member("monitor_id", packet.monitor_id)
      .close();
}
void append_diagnostic(std::string& out, AudioCodec codec) {
  out += codec == AudioCodec::Opus ? "Opus" : "Pcm";
}
void append_diagnostic(std::string& out, const AudioPacket& packet) {
  DiagnosticRecord(out, "AudioPacket")
      .member("seq", packet.seq)
      .member("pts_ms", packet.pts_ms)
      .member("codec", packet.codec)
      .member("sample_rate", packet.sample_rate)
      .member("channels", packet.channels)
      .verbatim("data", byte_count(packet.data.size()))
      .close();
}
void append_diagnostic(std::string& out, const MonitorInfo& monitor) {
  DiagnosticRecord(out, "MonitorInfo")
      .member("monitor_id", monitor.monitor_id)
      .member("width", monitor.width)
      .member("height", monitor.height)
      .member("origin_x", monitor.origin_x)
      .member("origin_y", monitor.origin_y)
      .member("refresh_hz", monitor.refresh_hz)
      .close();
}
void append_diagnostic(std::string& out, const MonitorLayout& layout) {
  DiagnosticRecord(out, "MonitorLayout").member("monitors", layout.monitors).close();
}
void append_diagnostic(std::string& out, ClipboardDirection direction) {
  out += name(direction);
}
void append_diagnostic(std::string& out, AccessMode mode) {
  out += name(mode);
}
void append_diagnostic(std::string& out, const MediaHostToClient& message) {
  std::visit([&](const auto& m) { print(out, m); }, message.message);
}
void append_diagnostic(std::string& out, const FrameError& error) {
  std::visit(Overloaded{
                 [&](const FrameError::TooLarge& e) { append_wrapped(out, "TooLarge", e.length); },
                 [&](const FrameError::Json& e) {
                   out += "Json(Error(";
                   append_quoted(out, e.message);
                   fmt::format_to(std::back_inserter(out), ", line: {}, column: {}))", e.line,
                                  e.column);
                 },
             },
             error.error);
}

void append_diagnostic(std::string& out, const AudioDatagram& datagram) {
  DiagnosticRecord(out, "AudioDatagram")
      .member("current", datagram.current)
      .member("previous", datagram.previous)
      .close();
}

void append_diagnostic(std::string& out, const MouseButton& button) {
  switch (button.kind) {
    case MouseButton::Kind::Left:
      out += "Left";
      return;
    case MouseButton::Kind::Right:
      out += "Right";
      return;
    case MouseButton::Kind::Middle:
      out += "Middle";
      return;
    case MouseButton::Kind::Extra:
      append_wrapped(out, "Extra", button.extra);
      return;
  }
}

void append_diagnostic(std::string& out, const InputEvent& event) {
  std::visit([&](const auto& m) { print(out, m); }, event.event);
}

void append_diagnostic(std::string& out, const Join& join) {
  DiagnosticRecord(out, "Join")
      .member("build", join.build)
      .member("session", join.session)
      .verbatim("media_token", kRedactionMark)
      .verbatim("requested_size", pixel_size(join.requested_size))
      .verbatim("window_size", pixel_size(join.window_size))
      .member("max_fps", join.max_fps)
      .member("ten_bit", join.ten_bit)
      .member("max_monitors", join.max_monitors)
      .member("reduce_color", join.reduce_color)
      .member("codecs", join.codecs)
      .member("datagrams", join.datagrams)
      .member("reserved_limit", join.reserved_limit)
      .member("reserved_flag", join.reserved_flag)
      .member("candidates", join.candidates)
      .member("mapping", join.mapping)
      .member("full_resolution", join.full_resolution)
      .close();
}

void append_diagnostic(std::string& out, const LinkReport& report) {
  DiagnosticRecord(out, "LinkReport")
      .member("loss", report.loss)
      .member("goodput_kbps", report.goodput_kbps)
      .member("received_kbps", report.received_kbps)
      .member("rtt_ms", report.rtt_ms)
      .member("min_delay_ms", report.min_delay_ms)
      .member("burst_reported", report.burst_reported)
      .member("audio_loss_pct", report.audio_loss_pct)
      .member("decoder_stalls", report.decoder_stalls)
      .member("bytes", report.bytes)
      .member("interval_ms", report.interval_ms)
      .close();
}

void append_diagnostic(std::string& out, const ClientToMediaHost& message) {
  std::visit([&](const auto& m) { print(out, m); }, message.message);
}

void append_diagnostic(std::string& out, const ClipboardWire& wire) {
  DiagnosticRecord(out, "ClipboardWire")
      .verbatim("form", wire.form == ClipboardForm::Plain ? "Plain" : "Zstd")
      .verbatim("bytes", byte_count(wire.bytes.size()))
      .close();
}

void append_diagnostic(std::string& out, const TypeTextRequest&) {
  DiagnosticRecord(out, "TypeTextRequest").verbatim("text", kRedactionMark).close();
}

void append_diagnostic(std::string& out, const TypeTextReply& reply) {
  std::visit(Overloaded{
                 [&](const TypeTextReply::Typed& t) {
                   DiagnosticRecord(out, "Typed").member("chars", t.chars).close();
                 },
                 [&](const TypeTextReply::Refused& f) {
                   DiagnosticRecord(out, "Refused")
                       .member("typed", f.typed)
                       .member("reason", f.reason)
                       .close();
                 },
             },
             reply.reply);
}

void append_diagnostic(std::string& out, const AttachRequest& request) {
  DiagnosticRecord(out, "AttachRequest")
      .member("session", request.session)
      .verbatim("media_token", kRedactionMark)
      .close();
}

void append_diagnostic(std::string& out, AttachReply reply) {
  out += reply == AttachReply::Attached ? "Attached" : "Refused";
}

}  // namespace tavren::protocol
