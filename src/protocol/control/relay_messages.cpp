/*
 * Encodes requests to the relay as JSON and decodes its replies. A message is an object whose key
 * names the variant and whose value holds the fields. On the way out, a visit picks the
 * write_request overload for the alternative held. On the way in, the JSON library matches names
 * against the constexpr tables and passes an index, which the read functions map to the member to
 * fill, so a table and its reader must keep the same order.
 */
#include "protocol/control/relay_messages.hpp"

#include <array>

#include "json/fields.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "protocol/control/identifiers_json.hpp"

namespace tavren::protocol {
namespace {

using json::Absent;
using json::Field;
using json::Variant;
using json::VariantKind;

// The position is the variant number that read_relay_reply_content receives: Ready 0, Rejected 1,
// Stats 2.
constexpr std::array kRelayReplyVariants{Variant{"Ready", VariantKind::Record},
                                         Variant{"Rejected", VariantKind::Record},
                                         Variant{"Stats", VariantKind::Value}};

// Only datagrams must be present; a reply without the other two leaves them as none.
constexpr std::array kReadyFields{Field{"datagrams"}, Field{"reflexive", Absent::Default},
                                  Field{"stun_port", Absent::Default}};
constexpr json::RecordShape kReadyShape{"struct variant RelayReply::Ready", kReadyFields};

constexpr std::array kRejectedFields{Field{"reason"}};
constexpr json::RecordShape kRejectedShape{"struct variant RelayReply::Rejected", kRejectedFields};

// Same order as the counters array in read_stats. The last four may be absent and then stay at 0.
constexpr std::array kStatsFields{
    Field{"active_sessions"},
    Field{"total_sessions"},
    Field{"bytes_forwarded"},
    Field{"dgrams_forwarded", Absent::Default},
    Field{"dgrams_dropped", Absent::Default},
    Field{"dgram_queue_peak", Absent::Default},
    Field{"dgram_queue_depth", Absent::Default},
};
constexpr json::RecordShape kStatsShape{"struct RelayRuntimeStats", kStatsFields};

void write_optional_ip(json::Writer& w, const std::optional<IpAddress>& ip) {
  w.optional(ip, [](json::Writer& out, const IpAddress& value) { out.string(to_string(value)); });
}

void write_request(json::Writer& w, const RelayRequest::Hello& h) {
  w.begin_object().key("Hello").begin_object();
  w.key("session");
  write_identifier(w, h.session);
  w.key("token").string(h.token);
  w.key("role").string(h.role == RelayRole::Host ? "Host" : "Client");
  // Closes the field object, then the outer object that holds the variant name.
  w.end_object().end_object();
}

void write_request(json::Writer& w, const RelayRequest::Allocate& a) {
  w.begin_object().key("Allocate").begin_object();
  w.key("session");
  write_identifier(w, a.session);
  w.key("token").string(a.token);
  w.key("ttl_ms").u64(a.ttl_ms);
  // The key is written even when the address is none, so a value must follow it in either case.
  w.key("client_ip");
  write_optional_ip(w, a.client_ip);
  w.key("host_ip");
  write_optional_ip(w, a.host_ip);
  w.key("secret").string(a.secret);
  w.end_object().end_object();
}

void write_request(json::Writer& w, const RelayRequest::Stats& s) {
  w.begin_object().key("Stats").begin_object().key("secret").string(s.secret);
  w.end_object().end_object();
}

Status read_socket_address(json::Reader& reader, SocketAddress& out) {
  TAVREN_ASSIGN_OR_RETURN(const std::string text, reader.read_string());
  auto address = parse_socket_address(text);
  // A text that does not parse is a decode error, not a missing address, and out is left
  // untouched.
  if (!address) return reader.error("invalid socket address syntax");
  out = *address;
  return success();
}

Status read_ready(json::Reader& reader, RelayReply::Ready& r) {
  return json::read_record(reader, kReadyShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::read_into(reader, r.datagrams);
      case 1:
        return json::read_optional(reader, r.reflexive, read_socket_address);
      // Index 2, stun_port. A field added to kReadyFields needs its own case, or it would land
      // here.
      default:
        return json::read_optional(reader, r.stun_port);
    }
  });
}

Status read_rejected(json::Reader& reader, RelayReply::Rejected& r) {
  return json::read_record(reader, kRejectedShape,
                           [&](std::size_t) { return json::read_into(reader, r.reason); });
}

Status read_stats(json::Reader& reader, RelayRuntimeStats& s) {
  // One pointer per entry of kStatsFields: field 4, dgrams_dropped, fills s.dgrams_dropped. A
  // swapped pair would still compile and mix up the numbers, since the counters share one type.
  std::array<std::uint64_t*, 7> counters{
      &s.active_sessions, &s.total_sessions,   &s.bytes_forwarded,  &s.dgrams_forwarded,
      &s.dgrams_dropped,  &s.dgram_queue_peak, &s.dgram_queue_depth};
  return json::read_record(reader, kStatsShape, [&](std::size_t field) {
    return json::read_into(reader, *counters[field]);
  });
}

Status read_relay_reply_content(json::Reader& reader, std::size_t variant, RelayReply& reply) {
  switch (variant) {
    case 0:
      // emplace puts a fresh Ready in the variant, so fields absent from the JSON keep their
      // member initializers.
      return read_ready(reader, reply.value.emplace<RelayReply::Ready>());
    case 1:
      return read_rejected(reader, reply.value.emplace<RelayReply::Rejected>());
    default:
      return read_stats(reader, reply.value.emplace<RelayReply::Stats>().stats);
  }
}

}  // namespace

Result<std::string> relay_request_json(const RelayRequest& request) {
  json::Writer writer;
  // A new alternative in RelayRequest fails to compile here until it has a write_request overload.
  std::visit([&](const auto& r) { write_request(writer, r); }, request.value);
  // The write_request overloads return nothing, so a text that could not be written surfaces as an
  // error only here.
  return std::move(writer).finish();
}

Result<RelayReply> parse_relay_reply(std::string_view body) {
  return json::read_choice_document<RelayReply>(body, kRelayReplyVariants,
                                                read_relay_reply_content);
}

}  // namespace tavren::protocol
