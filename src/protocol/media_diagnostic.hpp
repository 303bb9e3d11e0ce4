#pragma once

// Diagnostic text forms of the media protocol's values. Byte payloads print as their
// size, clipboard texts and media tokens as the redaction mark: a host's message in an error text
// or a log line must not carry what the user copied or what was on the screen. Types with
// a field list print through it (field_diagnostic.hpp); the others are written out here.

#include <string>

#include "protocol/candidate.hpp"
#include "protocol/codec.hpp"
#include "protocol/diagnostic.hpp"
#include "protocol/field_diagnostic.hpp"
#include "protocol/frame.hpp"
#include "protocol/input_event.hpp"
#include "protocol/lanes.hpp"
#include "protocol/media_host_messages.hpp"
#include "protocol/media_records.hpp"

namespace tavren::protocol {

void append_diagnostic(std::string& out, const FrameError& error);
void append_diagnostic(std::string& out, const MouseButton& button);

}  // namespace tavren::protocol
