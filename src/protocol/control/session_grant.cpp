/*
 * Decodes a session grant from JSON and prints it for diagnostics with its credentials masked. A
 * grant record holds three identifiers, an expiry and a handoff, and the handoff is a choice
 * between a native and an external record. read_session_grant calls read_handoff, which selects
 * the alternative and passes it to read_native or read_external. The field tables give the indexes
 * that the switches use, so both must change together.
 */
#include "protocol/control/session_grant.hpp"

#include <array>

#include "json/fields.hpp"
#include "json/record.hpp"
#include "protocol/control/identifiers_json.hpp"

namespace tavren::protocol {
namespace {

using json::Absent;
using json::Field;
using json::Variant;
using json::VariantKind;

// No field has a fallback, so a grant that lacks one is refused. Indexes 0 to 4 are the cases in
// read_session_grant.
constexpr std::array kGrantFields{Field{"session"}, Field{"host"}, Field{"desktop"},
                                  Field{"expires_at_unix_ms"}, Field{"handoff"}};
constexpr json::RecordShape kGrantShape{"struct SessionGrant", kGrantFields};

constexpr std::array kHandoffVariants{Variant{"Native", VariantKind::Record},
                                      Variant{"External", VariantKind::Record}};

// In array form ["t",null,false] is complete, as the last four fields may be left out.
// relay_endpoint needs its null there to hold the place before via_relay.
constexpr std::array kNativeFields{
    Field{"media_token"},
    Field{"relay_endpoint", Absent::None},
    Field{"via_relay"},
    Field{"host_cert_sha256", Absent::Default},
    Field{"p2p", Absent::Default},
    Field{"p2p_local", Absent::Default},
    Field{"relay_family", Absent::Default},
};
constexpr json::RecordShape kNativeShape{"struct variant Handoff::Native", kNativeFields};

constexpr std::array kExternalFields{Field{"descriptor"}};
constexpr json::RecordShape kExternalShape{"struct variant Handoff::External", kExternalFields};

Status read_family(json::Reader& reader, AddressFamily& out) {
  // Adapts a reader that returns a Result to the form with an output parameter that read_optional
  // takes in read_native.
  return json::store(read_address_family(reader), out);
}

Status read_native(json::Reader& reader, Handoff::Native& n) {
  return json::read_record(reader, kNativeShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::read_into(reader, n.media_token);
      case 1:
        return json::read_optional(reader, n.relay_endpoint);
      case 2:
        return json::read_into(reader, n.via_relay);
      case 3:
        return json::read_optional(reader, n.host_cert_sha256);
      case 4:
        // Not reached when the field is absent, so p2p then stays true, its member initializer.
        return json::read_into(reader, n.p2p);
      case 5:
        return json::read_into(reader, n.p2p_local);
      default:
        return json::read_optional(reader, n.relay_family, read_family);
    }
  });
}

Status read_external(json::Reader& reader, Handoff::External& e) {
  return json::read_record(reader, kExternalShape, [&](std::size_t) -> Status {
    return json::store(read_engine_descriptor(reader), e.descriptor);
  });
}

// The mark stands in for the token whether or not the token is empty; n.media_token itself is
// never passed on.
void print(std::string& out, const Handoff::Native& n) {
  DiagnosticRecord(out, "Native")
      .verbatim("media_token", kRedactionMark)
      .member("relay_endpoint", n.relay_endpoint)
      .member("via_relay", n.via_relay)
      .member("host_cert_sha256", n.host_cert_sha256)
      .member("p2p", n.p2p)
      .member("p2p_local", n.p2p_local)
      .member("relay_family", n.relay_family)
      .close();
}

// The descriptor's own append_diagnostic masks the auth token, so it needs no masking here.
void print(std::string& out, const Handoff::External& e) {
  DiagnosticRecord(out, "External").member("descriptor", e.descriptor).close();
}

}  // namespace

Result<Handoff> read_handoff(json::Reader& reader) {
  // Stays local until the read succeeds: on an error the macro returns first and a half-filled
  // handoff is dropped.
  Handoff handoff;
  TAVREN_RETURN_IF_ERROR(
      json::read_choice(reader, kHandoffVariants, [&](std::size_t variant) -> Status {
        // emplace selects the alternative first, then the reader fills it in place.
        if (variant == 0) return read_native(reader, handoff.value.emplace<Handoff::Native>());
        return read_external(reader, handoff.value.emplace<Handoff::External>());
      }));
  return handoff;
}

Result<SessionGrant> read_session_grant(json::Reader& reader) {
  SessionGrant grant;
  TAVREN_RETURN_IF_ERROR(json::read_record(reader, kGrantShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return read_identifier(reader, grant.session);
      case 1:
        return read_identifier(reader, grant.host);
      case 2:
        return read_identifier(reader, grant.desktop);
      case 3:
        return json::read_into(reader, grant.expires_at_unix_ms);
      default:
        return json::store(read_handoff(reader), grant.handoff);
    }
  }));
  return grant;
}

void append_diagnostic(std::string& out, const Handoff& handoff) {
  // A new handoff alternative needs a print overload, or this visit does not compile.
  std::visit([&](const auto& h) { print(out, h); }, handoff.value);
}

// The handoff member goes through the overload above, which keeps the tokens masked when a whole
// grant is printed.
void append_diagnostic(std::string& out, const SessionGrant& grant) {
  DiagnosticRecord(out, "SessionGrant")
      .member("session", grant.session)
      .member("host", grant.host)
      .member("desktop", grant.desktop)
      .member("expires_at_unix_ms", grant.expires_at_unix_ms)
      .member("handoff", grant.handoff)
      .close();
}

bool routes_via_relay(const SessionGrant& grant) {
  // get_if gives null for an external handoff, so the null test must come before via_relay is
  // read.
  const auto* native = std::get_if<NativeHandoff>(&grant.handoff.value);
  return native != nullptr && native->via_relay;
}

}  // namespace tavren::protocol
