/*
 * Reads the JSON envelope of a signed ticket and prints it for diagnostics. The JSON layer matches
 * each value against `kEnvelopeFields` and passes its index to the switch in
 * `parse_signed_ticket_json`, so the table's order and the case numbers must agree. Base64 texts
 * are stored as they stand.
 */
#include "protocol/ticket/ticket_envelope.hpp"

#include <array>
#include <limits>

#include <fmt/format.h>

#include "json/fields.hpp"
#include "json/record.hpp"
#include "platform/text.hpp"

namespace tavren::protocol {
namespace {

using json::Field;

constexpr std::array kEnvelopeFields{Field{"v"}, Field{"payload"}, Field{"alg"}, Field{"sig"},
                                     Field{"chain"}};
constexpr json::RecordShape kEnvelopeShape{"struct SignedTicket", kEnvelopeFields};

Status read_version(json::Reader& reader, uint8_t& out) {
  TAVREN_ASSIGN_OR_RETURN(const uint64_t value, reader.read_u64());
  // Without this check the cast would wrap: version 257 would become 1 and pass for a known
  // version.
  if (value > std::numeric_limits<uint8_t>::max()) {
    return reader.error(fmt::format("invalid value: integer `{}`, expected u8", value));
  }
  out = static_cast<uint8_t>(value);
  return success();
}

Status read_chain(json::Reader& reader, std::vector<std::string>& out) {
  // Each entry is read in place in a freshly added string. After a failure the list may end in an
  // unfinished entry, but the caller then returns the error and drops the ticket.
  return json::read_list(reader,
                         [&]() -> Status { return json::read_into(reader, out.emplace_back()); });
}

}  // namespace

Result<SignedTicket> parse_signed_ticket_json(std::string_view bytes) {
  if (!platform::is_valid_utf8(bytes)) return Error("the ticket is not valid UTF-8 text");
  SignedTicket ticket;
  TAVREN_RETURN_IF_ERROR(json::read_document(bytes, [&](json::Reader& reader) {
    return json::read_record(reader, kEnvelopeShape, [&](std::size_t field) -> Status {
      switch (field) {
        case 0:
          // Any version from 0 to 255 is accepted here; judging it is left to the caller.
          return read_version(reader, ticket.v);
        case 1:
          return json::read_into(reader, ticket.payload);
        case 2:
          return json::read_into(reader, ticket.alg);
        case 3:
          return json::read_into(reader, ticket.sig);
        default:
          return read_chain(reader, ticket.chain);
      }
    });
  }));
  return ticket;
}

void append_diagnostic(std::string& out, const SignedTicket& ticket) {
  DiagnosticRecord(out, "SignedTicket")
      .member("v", ticket.v)
      .verbatim("payload", kRedactionMark)
      .member("alg", ticket.alg)
      .member("sig", ticket.sig)
      .member("chain", ticket.chain)
      .close();
}

}  // namespace tavren::protocol
