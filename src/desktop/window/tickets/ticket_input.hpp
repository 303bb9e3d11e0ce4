#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/ticket/ticket_descriptor.hpp"
#include "protocol/ticket/ticket_envelope.hpp"

namespace tavren::desktop {

// A ticket file is a few kilobytes; anything bigger is not one, and is not read.
inline constexpr std::size_t kTicketFileLimit = std::size_t{1} << 20;

// A ticket read for the window, not verified: the viewer verifies it.
struct OpenedTicket {
  std::string source;  // the file path or the link, as it is passed on
  protocol::VeskDescriptor descriptor;
};

// Why an input cannot be opened.
struct EmptyInput {};
struct DamagedLink {};
struct ReadFailed {
  std::string path;
  std::string error;
};
struct NotATicket {
  std::string path;
};
struct NotSigned {};
struct NewerTicket {
  uint8_t version = 0;
};
struct NotALink {};
using TicketInputError =
    std::variant<EmptyInput, DamagedLink, ReadFailed, NotATicket, NotSigned, NewerTicket, NotALink>;

using TicketRead = std::variant<OpenedTicket, TicketInputError>;

// Trimmed, and without one pair of matching quotes around it.
std::string normalize_ticket_input(std::string_view text);

// What a person gives: a link, or the path of a ticket file. A file is read only when it
// is a regular file of at most kTicketFileLimit bytes, without waiting on it.
TicketRead read_ticket_input(std::string_view text);
// The ticket text of a portal's connect answer, which must be a link.
TicketRead read_ticket_link_input(std::string_view text);
TicketRead read_ticket_link(std::string_view text);

// The descriptor inside the envelope, unverified; nothing when it does not decode.
std::optional<protocol::VeskDescriptor> read_ticket_descriptor_unverified(
    const protocol::SignedTicket& ticket);

// The sentence for the user.
std::string describe_ticket_error(const TicketInputError& error);

}  // namespace tavren::desktop
