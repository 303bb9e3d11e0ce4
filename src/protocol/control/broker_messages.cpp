/*
 * Turns broker requests into JSON and broker replies back into typed values. A request variant is
 * visited to pick the write_request() overload for its alternative; a reply goes the other way,
 * where the position of its name in a table selects the alternative to construct and the reader to
 * fill it. The tables therefore tie JSON names to enum values, switch cases and field numbers
 * purely by order.
 */
#include "protocol/control/broker_messages.hpp"

#include <array>

#include "json/fields.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "protocol/control/identifiers_json.hpp"

namespace tavren::protocol {
namespace {

using json::Field;
using json::Variant;
using json::VariantKind;

// In the order of BrokerErrorCode, since positions are cast to the enum on reading and enum values
// index this table in name(). A new code must take the same place in both.
constexpr std::array<std::string_view, 11> kCodeNames{
    "VersionMismatch",   "AuthFailed",     "NotAuthenticated", "NotAuthorized",
    "UnknownDesktop",    "DesktopOffline", "HostAtCapacity",   "CodecUnavailable",
    "EngineUnavailable", "NoMediaPath",    "Internal",
};
// Derived from kCodeNames at compile time, so the names accepted from JSON and those printed
// cannot drift apart.
constexpr auto kCodeVariants = [] {
  std::array<Variant, kCodeNames.size()> variants{};
  for (std::size_t i = 0; i < kCodeNames.size(); ++i)
    variants[i] = Variant{kCodeNames[i]};
  return variants;
}();

// The positions are the case numbers in read_reply_content(): "Desktops" is 1, and "Error", at 3,
// falls to its default.
constexpr std::array kReplyVariants{
    Variant{"Authenticated", VariantKind::Record}, Variant{"Desktops", VariantKind::Value},
    Variant{"SessionGranted", VariantKind::Value}, Variant{"Error", VariantKind::Value}};

// The position here is the field number passed to the callback in read_authenticated(): client is
// 0, tenant is 1.
constexpr std::array kAuthenticatedFields{Field{"client"}, Field{"tenant"}};
constexpr json::RecordShape kAuthenticatedShape{"struct variant BrokerToClient::Authenticated",
                                                kAuthenticatedFields};

constexpr std::array kErrorFields{Field{"code"}, Field{"message"}};
constexpr json::RecordShape kErrorShape{"struct ErrorResponse", kErrorFields};

// Writes {"Authenticate":{"protocol_version":4,"tenant":...,"credential":...}}. The version comes
// from the constant, so a caller cannot choose another. The two end_object() calls close the inner
// object and then the one around the name.
void write_request(json::Writer& w, const ClientToBroker::Authenticate& a) {
  w.begin_object().key("Authenticate").begin_object();
  w.key("protocol_version").u64(kBrokerProtocolVersion);
  w.key("tenant");
  write_identifier(w, a.tenant);
  w.key("credential").string(a.credential);
  w.end_object().end_object();
}

// An alternative without data is written as its bare name in quotes, not as an object.
void write_request(json::Writer& w, const ClientToBroker::ListDesktops&) {
  w.string("ListDesktops");
}

void write_request(json::Writer& w, const ClientToBroker::RequestSession& r) {
  w.begin_object().key("RequestSession").begin_object().key("desktop");
  write_identifier(w, r.desktop);
  w.end_object().end_object();
}

void write_request(json::Writer& w, const ClientToBroker::Bye&) {
  w.string("Bye");
}

// The cast needs no range check, as an index from the table is below 11 and each position has an
// enumerator.
Result<BrokerErrorCode> read_error_code(json::Reader& reader) {
  TAVREN_ASSIGN_OR_RETURN(const std::size_t index, json::read_choice(reader, kCodeVariants));
  return static_cast<BrokerErrorCode>(index);
}

Status read_authenticated(json::Reader& reader, BrokerToClient::Authenticated& a) {
  return json::read_record(reader, kAuthenticatedShape, [&](std::size_t field) -> Status {
    return field == 0 ? read_identifier(reader, a.client) : read_identifier(reader, a.tenant);
  });
}

Status read_error_response(json::Reader& reader, ErrorResponse& e) {
  return json::read_record(reader, kErrorShape, [&](std::size_t field) -> Status {
    if (field == 0) return json::store(read_error_code(reader), e.code);
    return json::read_into(reader, e.message);
  });
}

// Each case first makes its alternative the active one and then fills it in place through the
// reference that emplace() returns.
Status read_reply_content(json::Reader& reader, std::size_t variant, BrokerToClient& reply) {
  switch (variant) {
    case 0:
      return read_authenticated(reader, reply.value.emplace<BrokerToClient::Authenticated>());
    case 1:
      // The two arguments may be evaluated in either order: one touches only the reader, the other
      // only the reply.
      return json::store(read_desktop_list(reader),
                         reply.value.emplace<BrokerToClient::Desktops>().desktops);
    case 2:
      return json::store(read_session_grant(reader),
                         reply.value.emplace<BrokerToClient::SessionGranted>().grant);
    default:
      return read_error_response(reader, reply.value.emplace<BrokerToClient::Error>().response);
  }
}

// The print() overloads label each alternative with its name on the wire; append_diagnostic() for
// a reply visits the variant to choose one.
void print(std::string& out, const BrokerToClient::Authenticated& a) {
  DiagnosticRecord(out, "Authenticated")
      .member("client", a.client)
      .member("tenant", a.tenant)
      .close();
}
void print(std::string& out, const BrokerToClient::Desktops& d) {
  append_wrapped(out, "Desktops", d.desktops);
}
void print(std::string& out, const BrokerToClient::SessionGranted& g) {
  append_wrapped(out, "SessionGranted", g.grant);
}
void print(std::string& out, const BrokerToClient::Error& e) {
  append_wrapped(out, "Error", e.response);
}

}  // namespace

// The writer is moved into finish(), so it must not be used after this call.
Result<std::string> broker_request_json(const ClientToBroker& request) {
  json::Writer writer;
  std::visit([&](const auto& r) { write_request(writer, r); }, request.value);
  return std::move(writer).finish();
}

Result<BrokerToClient> parse_broker_reply(std::string_view body) {
  return json::read_choice_document<BrokerToClient>(body, kReplyVariants, read_reply_content);
}

// The range check covers values cast from outside the enum: 10 gives "Internal", 11 gives "?".
std::string_view name(BrokerErrorCode code) {
  auto index = static_cast<std::size_t>(code);
  return index < kCodeNames.size() ? kCodeNames[index] : "?";
}

void append_diagnostic(std::string& out, BrokerErrorCode code) {
  out += name(code);
}

void append_diagnostic(std::string& out, const ErrorResponse& response) {
  DiagnosticRecord(out, "ErrorResponse")
      .member("code", response.code)
      .member("message", response.message)
      .close();
}

void append_diagnostic(std::string& out, const BrokerToClient& reply) {
  std::visit([&](const auto& r) { print(out, r); }, reply.value);
}

}  // namespace tavren::protocol
