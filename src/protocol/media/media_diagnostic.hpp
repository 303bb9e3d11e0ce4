#pragma once

// Diagnostic text forms of the media protocol's values. Byte payloads print as their
// size, clipboard texts and media tokens as the redaction mark: a host's message in an error text
// or a log line must not carry what the user copied or what was on the screen. Types with
// a field list print through it (field_diagnostic.hpp); the others are written out here.

#include <string>

#include "protocol/binary/field_diagnostic.hpp"
#include "protocol/codec.hpp"
#include "protocol/diagnostic.hpp"
#include "protocol/frame.hpp"
#include "protocol/media/input_event.hpp"
#include "protocol/media/lanes.hpp"
#include "protocol/media/media_host_messages.hpp"
#include "protocol/media/media_records.hpp"
#include "protocol/stun/candidate.hpp"

namespace tavren::protocol {

void append_diagnostic(std::string& out, const FrameError& error);
void append_diagnostic(std::string& out, const MouseButton& button);

}  // namespace tavren::protocol
