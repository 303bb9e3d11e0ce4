/*
 * Reads engine kinds, launch methods and the descriptor that combines them from JSON, and prints
 * them for diagnostics. Enum names are matched against tables whose positions are cast straight to
 * the enum, and the descriptor's fields are stored by their position in a third table. Printing
 * keeps the authentication token out of the text.
 */
#include "protocol/control/engine.hpp"

#include <array>

#include "json/fields.hpp"
#include "json/record.hpp"

namespace tavren::protocol {
namespace {

using json::Field;
using json::Variant;

// Both name tables must follow the order of their enums, as the index found is cast without a
// further mapping: "Dcv" is 1 and "WebUrl" is 2.
constexpr std::array kKindNames{Variant{"Native"}, Variant{"Dcv"}};
constexpr std::array kLaunchNames{Variant{"UriScheme"}, Variant{"ConnectionFile"},
                                  Variant{"WebUrl"}};

// Positions 0 to 4 select the cases in read_engine_descriptor(), where launch, the last, is taken
// by the default.
constexpr std::array kDescriptorFields{Field{"engine"}, Field{"endpoint"}, Field{"session_ref"},
                                       Field{"auth_token"}, Field{"launch"}};
constexpr json::RecordShape kDescriptorShape{"struct EngineDescriptor", kDescriptorFields};

}  // namespace

Result<EngineKind> read_engine_kind(json::Reader& reader) {
  TAVREN_ASSIGN_OR_RETURN(const std::size_t index, json::read_choice(reader, kKindNames));
  return static_cast<EngineKind>(index);
}

Result<EngineLaunch> read_engine_launch(json::Reader& reader) {
  TAVREN_ASSIGN_OR_RETURN(const std::size_t index, json::read_choice(reader, kLaunchNames));
  return static_cast<EngineLaunch>(index);
}

// The descriptor is filled locally and returned only after the record succeeds, so a caller never
// sees one that is half read.
Result<EngineDescriptor> read_engine_descriptor(json::Reader& reader) {
  EngineDescriptor d;
  TAVREN_RETURN_IF_ERROR(
      json::read_record(reader, kDescriptorShape, [&](std::size_t field) -> Status {
        switch (field) {
          case 0:
            return json::store(read_engine_kind(reader), d.engine);
          case 1:
            return json::read_into(reader, d.endpoint);
          case 2:
            return json::read_into(reader, d.session_ref);
          case 3:
            return json::read_into(reader, d.auth_token);
          default:
            return json::store(read_engine_launch(reader), d.launch);
        }
      }));
  return d;
}

void append_diagnostic(std::string& out, EngineKind kind) {
  // Any value other than Native prints as "Dcv"; a third kind would need its own branch.
  out += kind == EngineKind::Native ? "Native" : "Dcv";
}

void append_diagnostic(std::string& out, EngineLaunch launch) {
  switch (launch) {
    case EngineLaunch::UriScheme:
      out += "UriScheme";
      return;
    case EngineLaunch::ConnectionFile:
      out += "ConnectionFile";
      return;
    case EngineLaunch::WebUrl:
      out += "WebUrl";
      return;
  }
  // Reached only when the value matches no enumerator, since each case returns.
  out += '?';
}

// The token's place is kept but its value is replaced by the redaction mark, so the output shows
// that the field exists. Endpoint and session_ref are passed on with their real values.
void append_diagnostic(std::string& out, const EngineDescriptor& d) {
  DiagnosticRecord(out, "EngineDescriptor")
      .member("engine", d.engine)
      .member("endpoint", d.endpoint)
      .member("session_ref", d.session_ref)
      .verbatim("auth_token", kRedactionMark)
      .member("launch", d.launch)
      .close();
}

}  // namespace tavren::protocol
