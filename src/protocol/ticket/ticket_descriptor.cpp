/*
 * Reads a ticket's descriptor from JSON, turns it into the grant a session runs from, and prints
 * it for diagnostics. `parse_descriptor_json` has the JSON layer match each value against
 * `kDescriptorFields` and hand its index to `read_field`, which stores it in the descriptor.
 * `launch_from_descriptor` then copies the result without checking it.
 */
#include "protocol/ticket/ticket_descriptor.hpp"

#include <array>

#include "json/fields.hpp"
#include "json/record.hpp"
#include "platform/text.hpp"

namespace tavren::protocol {
namespace {

using json::Absent;
using json::Field;

// The position here is the `case` number in `read_field` and the place of the value in the array
// form. Inserting a field in the middle shifts both for all that follow.
constexpr std::array kDescriptorFields{
    Field{"session"},
    Field{"host"},
    Field{"desktop"},
    Field{"media_token"},
    Field{"relay_endpoint", Absent::None},
    Field{"via_relay"},
    Field{"expires_at_unix_ms"},
    Field{"host_cert_sha256", Absent::Default},
    Field{"p2p", Absent::Default},
    Field{"p2p_local", Absent::Default},
    Field{"relay_family", Absent::Default},
    Field{"desktop_name", Absent::Default},
};
constexpr json::RecordShape kDescriptorShape{"struct VeskDescriptor", kDescriptorFields};

Status read_family(json::Reader& reader, AddressFamily& out) {
  return json::store(read_address_family(reader), out);
}

Status read_field(json::Reader& reader, VeskDescriptor& d, std::size_t field) {
  switch (field) {
    case 0:
      return json::read_into(reader, d.session);
    case 1:
      return json::read_into(reader, d.host);
    case 2:
      return json::read_into(reader, d.desktop);
    case 3:
      return json::read_into(reader, d.media_token);
    case 4:
      return json::read_optional(reader, d.relay_endpoint);
    case 5:
      return json::read_into(reader, d.via_relay);
    case 6:
      return json::read_into(reader, d.expires_at_unix_ms);
    case 7:
      return json::read_optional(reader, d.host_cert_sha256);
    case 8:
      return json::read_into(reader, d.p2p);
    case 9:
      return json::read_into(reader, d.p2p_local);
    case 10:
      return json::read_optional(reader, d.relay_family, read_family);
    default:
      // Index 11, `desktop_name`. A new field at the end of the table needs its own case, or its
      // value would be read into this one.
      return json::read_optional(reader, d.desktop_name);
  }
}

}  // namespace

Result<VeskDescriptor> parse_descriptor_json(std::string_view bytes) {
  // Checked over the whole input, before any JSON is read.
  if (!platform::is_valid_utf8(bytes)) return Error("the descriptor is not valid UTF-8 text");
  // The member initialisers supply the values of absent fields: without a `p2p` member, `p2p`
  // stays true.
  VeskDescriptor descriptor;
  TAVREN_RETURN_IF_ERROR(json::read_document(bytes, [&](json::Reader& reader) {
    return json::read_record(reader, kDescriptorShape, [&](std::size_t field) {
      return read_field(reader, descriptor, field);
    });
  }));
  return descriptor;
}

// `desktop_name` is not carried over, so a caller that wants it for the window title has to take
// it from the descriptor.
SessionGrant launch_from_descriptor(const VeskDescriptor& d) {
  NativeHandoff native;
  native.media_token = d.media_token;
  native.relay_endpoint = d.relay_endpoint;
  native.via_relay = d.via_relay;
  native.host_cert_sha256 = d.host_cert_sha256;
  native.p2p = d.p2p;
  native.p2p_local = d.p2p_local;
  native.relay_family = d.relay_family;

  SessionGrant grant;
  grant.session = SessionId(d.session);
  grant.host = HostId(d.host);
  grant.desktop = DesktopId(d.desktop);
  grant.expires_at_unix_ms = d.expires_at_unix_ms;
  grant.handoff.value = std::move(native);
  return grant;
}

void append_diagnostic(std::string& out, const VeskDescriptor& d) {
  DiagnosticRecord(out, "VeskDescriptor")
      .member("session", d.session)
      .member("host", d.host)
      .member("desktop", d.desktop)
      .verbatim("media_token", kRedactionMark)
      .member("relay_endpoint", d.relay_endpoint)
      .member("via_relay", d.via_relay)
      .member("expires_at_unix_ms", d.expires_at_unix_ms)
      .member("host_cert_sha256", d.host_cert_sha256)
      .member("p2p", d.p2p)
      .member("p2p_local", d.p2p_local)
      .member("relay_family", d.relay_family)
      .member("desktop_name", d.desktop_name)
      .close();
}

}  // namespace tavren::protocol
