#pragma once

#include <cstdint>
#include <string>

#include "json/reader.hpp"
#include "protocol/diagnostic.hpp"

namespace tavren::protocol {

// The engine that serves a desktop: this system's own media host, or an Amazon DCV server.
enum class EngineKind : uint8_t { Native = 0, Dcv = 1 };

// How an outside engine's own viewer is started.
enum class EngineLaunch : uint8_t { UriScheme = 0, ConnectionFile = 1, WebUrl = 2 };

// An outside engine's session.
struct EngineDescriptor {
  EngineKind engine = EngineKind::Native;
  std::string endpoint;
  std::string session_ref;
  std::string auth_token;  // a credential: never printed
  EngineLaunch launch = EngineLaunch::UriScheme;

  friend bool operator==(const EngineDescriptor&, const EngineDescriptor&) = default;
};

// Names are exact: "Native", "Dcv"; "UriScheme", "ConnectionFile", "WebUrl".
Result<EngineKind> read_engine_kind(json::Reader& reader);
Result<EngineLaunch> read_engine_launch(json::Reader& reader);
Result<EngineDescriptor> read_engine_descriptor(json::Reader& reader);

void append_diagnostic(std::string& out, EngineKind kind);
void append_diagnostic(std::string& out, EngineLaunch launch);
// The auth token shows as the redaction mark.
void append_diagnostic(std::string& out, const EngineDescriptor& descriptor);

}  // namespace tavren::protocol
