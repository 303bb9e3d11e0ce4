// Feeds arbitrary bytes to the ticket readers: as a link, as a file's contents and as a
// descriptor. Each must end in a ticket or an error, never a crash; what was read must
// print, and a read envelope goes through verification's decoding steps (no roots, so it
// stops before any certificate work).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/ticket/ticket_descriptor.hpp"
#include "protocol/ticket/ticket_link.hpp"
#include "protocol/ticket/ticket_verify.hpp"

namespace {

void exercise(const tavren::Result<tavren::protocol::SignedTicket>& ticket) {
  using namespace tavren::protocol;
  if (!ticket) return;
  (void)diagnostic_text(*ticket);
  (void)verify_signed_ticket(*ticket, {}, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavren::protocol;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)is_ticket_link(text);
  exercise(parse_ticket_link(text));
  exercise(parse_ticket_bytes(text));
  if (auto descriptor = parse_descriptor_json(text)) {
    (void)diagnostic_text(*descriptor);
    (void)diagnostic_text(launch_from_descriptor(*descriptor));
  }
  return 0;
}
