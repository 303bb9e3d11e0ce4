#pragma once

// Diagnostic text forms of the media protocol's values. Byte payloads print as their
// size, clipboard texts and media tokens as the redaction mark: a host's message in an error text
// or a log line must not carry what the user copied or what was on the screen.

#include <string>

#include "protocol/codec.hpp"
#include "protocol/diagnostic.hpp"
#include "protocol/frame.hpp"
#include "protocol/media/input_event.hpp"
#include "protocol/media/lanes.hpp"
#include "protocol/media/media_host_messages.hpp"
#include "protocol/media/media_records.hpp"
#include "protocol/stun/candidate.hpp"

namespace tavren::protocol {

void append_diagnostic(std::string& out, CandidateKind kind);
void append_diagnostic(std::string& out, const Candidate& candidate);
void append_diagnostic(std::string& out, const CandidatePair& pair);
void append_diagnostic(std::string& out, NatMapping mapping);
void append_diagnostic(std::string& out, LinkClass link);
void append_diagnostic(std::string& out, const BurstReport& report);
void append_diagnostic(std::string& out, const StageTimings& timings);
void append_diagnostic(std::string& out, const EncodedPacket& packet);
void append_diagnostic(std::string& out, AudioCodec codec);
void append_diagnostic(std::string& out, const AudioPacket& packet);
void append_diagnostic(std::string& out, const MonitorInfo& monitor);
void append_diagnostic(std::string& out, const MonitorLayout& layout);
void append_diagnostic(std::string& out, ClipboardDirection direction);
void append_diagnostic(std::string& out, AccessMode mode);
void append_diagnostic(std::string& out, const MediaHostToClient& message);
void append_diagnostic(std::string& out, const FrameError& error);
void append_diagnostic(std::string& out, const AudioDatagram& datagram);
void append_diagnostic(std::string& out, const MouseButton& button);
void append_diagnostic(std::string& out, const InputEvent& event);
void append_diagnostic(std::string& out, const Join& join);  // media_token masked
void append_diagnostic(std::string& out, const LinkReport& report);
void append_diagnostic(std::string& out, const ClientToMediaHost& message);
void append_diagnostic(std::string& out, const ClipboardWire& wire);
void append_diagnostic(std::string& out, const TypeTextRequest& request);  // text masked
void append_diagnostic(std::string& out, const TypeTextReply& reply);
void append_diagnostic(std::string& out, const AttachRequest& request);  // media_token masked
void append_diagnostic(std::string& out, AttachReply reply);

}  // namespace tavren::protocol
