/*
 * Reads engine descriptors from JSON and prints them as diagnostic text. For a descriptor,
 * json::read_record calls back with a field's index, and the callback reads the value from the
 * same reader into the matching member. The name tables, the enums and the switch are tied
 * together only by position, so a change to one has to be made in the others.
 */
#include "protocol/engine.hpp"

#include <array>

#include "json/record.hpp"
#include "protocol/control_diagnostic.hpp"
#include "protocol/json_values.hpp"

namespace tavren::protocol {
namespace {

using json::Field;
using json::Variant;

// The index of a name is cast straight to EngineKind, so each name must stand at its enumerator's
// value. The launch names follow the same rule.
constexpr std::array kKindNames{Variant{"Native"}, Variant{"Dcv"}};
constexpr std::array kLaunchNames{Variant{"UriScheme"}, Variant{"ConnectionFile"},
                                  Variant{"WebUrl"}};

// This order sets the case numbers in read_engine_descriptor and the element order of the array
// form: "engine" is 0, "launch" is 4.
constexpr std::array kDescriptorFields{Field{"engine"}, Field{"endpoint"}, Field{"session_ref"},
                                       Field{"auth_token"}, Field{"launch"}};
constexpr json::RecordShape kDescriptorShape{"struct EngineDescriptor", kDescriptorFields};

template <typename Enum>
Status store_choice(Result<Enum> value, Enum& out) {
  return json_values::store(std::move(value), out);
}

}  // namespace

Result<EngineKind> read_engine_kind(json::Reader& reader) {
  auto index = json::read_choice(reader, kKindNames);
  if (!index) return std::move(index).error();
  return static_cast<EngineKind>(*index);
}

Result<EngineLaunch> read_engine_launch(json::Reader& reader) {
  auto index = json::read_choice(reader, kLaunchNames);
  if (!index) return std::move(index).error();
  return static_cast<EngineLaunch>(*index);
}

Result<EngineDescriptor> read_engine_descriptor(json::Reader& reader) {
  EngineDescriptor d;
  auto status = json::read_record(reader, kDescriptorShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return store_choice(read_engine_kind(reader), d.engine);
      case 1:
        return json_values::read_text(reader, d.endpoint);
      case 2:
        return json_values::read_text(reader, d.session_ref);
      case 3:
        return json_values::read_text(reader, d.auth_token);
      // Takes index 4, the one field left.
      default:
        return store_choice(read_engine_launch(reader), d.launch);
    }
  });
  if (!status) return std::move(status).error();
  return d;
}

std::string diagnostic_text(EngineKind kind) {
  return kind == EngineKind::Native ? "Native" : "Dcv";
}

std::string diagnostic_text(EngineLaunch launch) {
  switch (launch) {
    case EngineLaunch::UriScheme:
      return "UriScheme";
    case EngineLaunch::ConnectionFile:
      return "ConnectionFile";
    case EngineLaunch::WebUrl:
      return "WebUrl";
  }
  // Reached only by a value that no case names.
  return "?";
}

// The token is replaced by the redaction mark; a new member that holds a credential needs the
// same.
std::string diagnostic_text(const EngineDescriptor& d) {
  return diag::Record("EngineDescriptor")
      .member("engine", diagnostic_text(d.engine))
      .member("endpoint", diag::quoted(d.endpoint))
      .member("session_ref", diag::quoted(d.session_ref))
      .member("auth_token", diag::kRedacted)
      .member("launch", diagnostic_text(d.launch))
      .finish();
}

}  // namespace tavren::protocol
