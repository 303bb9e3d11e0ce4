/*
 * Turns text from a person or a portal into an OpenedTicket or the reason it cannot be opened. The
 * text is normalised, taken as a link or a path, parsed into a signed envelope, and the envelope's
 * payload is decoded into a descriptor. Failures on the way are mapped to the cases of
 * TicketInputError, which describe_ticket_error turns into sentences. The descriptor comes out
 * unverified, so it must not be taken as proof of anything.
 */
#include "desktop/window/tickets/ticket_input.hpp"

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "platform/base64.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "protocol/overloaded.hpp"
#include "protocol/ticket/ticket_link.hpp"

namespace tavren::desktop {
namespace {

// The result is a view into `text`. In "  a b " the first kept index is 2 and the last is 4, which
// gives 3 characters; text of only white space returns early, before npos can enter the sum.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(first, last - first + 1);
}

// Null when the failure carries no TicketError; callers then fall back to their general case.
const protocol::TicketError* ticket_error_of(const Error& error) {
  return error.find<protocol::TicketError>();
}

// A FIFO, a device, a folder or an oversized file is no ticket: it is refused unread.
bool refused_unread(const Error& error) {
  const auto* io = error.find<platform::IoError>();
  return io != nullptr && (io->code == EINVAL || io->code == EFBIG || io->code == EISDIR);
}

TicketRead with_descriptor(const protocol::SignedTicket& ticket, std::string source,
                           TicketInputError when_unreadable) {
  // An envelope that parsed may still hold a payload that does not decode, so the caller supplies
  // the error that suits a file or a link.
  auto descriptor = read_ticket_descriptor_unverified(ticket);
  if (!descriptor) return when_unreadable;
  return OpenedTicket{std::move(source), std::move(*descriptor)};
}

TicketRead read_ticket_file(const std::string& path) {
  auto bytes = platform::read_file(std::filesystem::path(path), kTicketFileLimit);
  if (!bytes.ok()) {
    // Keeps inputs that cannot be tickets apart from failed reads: a folder is called no ticket,
    // while a missing file is reported with the system's message.
    if (refused_unread(bytes.error())) return NotATicket{path};
    return ReadFailed{path, bytes.error().message()};
  }
  auto ticket = protocol::parse_ticket_bytes(*bytes);
  if (!ticket.ok()) {
    const auto* kind = ticket_error_of(ticket.error());
    // These two kinds have advice of their own for the user; other parse failures end as
    // NotATicket.
    if (kind != nullptr && kind->kind == protocol::TicketError::Kind::NotSigned) return NotSigned{};
    if (kind != nullptr && kind->kind == protocol::TicketError::Kind::Newer) {
      return NewerTicket{kind->version};
    }
    return NotATicket{path};
  }
  return with_descriptor(*ticket, path, NotATicket{path});
}

}  // namespace

std::string normalize_ticket_input(std::string_view text) {
  std::string_view trimmed = trim(text);
  // The size check keeps a lone quote character from counting as both ends of a pair. Only one
  // pair goes, and blanks inside it are trimmed again: `" a b.tavren "` becomes `a b.tavren`,
  // while a quote at one end only stays.
  if (trimmed.size() >= 2 && (trimmed.front() == '\'' || trimmed.front() == '"') &&
      trimmed.back() == trimmed.front()) {
    trimmed = trim(trimmed.substr(1, trimmed.size() - 2));
  }
  return std::string(trimmed);
}

TicketRead read_ticket_link(std::string_view text) {
  auto ticket = protocol::parse_ticket_link(text);
  // The same mapping as for files, with DamagedLink as the general case because there is no path
  // to name.
  if (!ticket.ok()) {
    const auto* kind = ticket_error_of(ticket.error());
    if (kind != nullptr && kind->kind == protocol::TicketError::Kind::NotSigned) return NotSigned{};
    if (kind != nullptr && kind->kind == protocol::TicketError::Kind::Newer) {
      return NewerTicket{kind->version};
    }
    return DamagedLink{};
  }
  return with_descriptor(*ticket, std::string(text), DamagedLink{});
}

TicketRead read_ticket_input(std::string_view text) {
  const std::string input = normalize_ticket_input(text);
  // Caught before the path branch, so that blank input gets its own sentence instead of a file
  // error.
  if (input.empty()) return EmptyInput{};
  // Whatever is not recognised as a link is tried as a path, so a mistyped scheme ends as a file
  // error.
  if (protocol::is_ticket_link(input)) return read_ticket_link(input);
  return read_ticket_file(input);
}

TicketRead read_ticket_link_input(std::string_view text) {
  const std::string input = normalize_ticket_input(text);
  // There is no fallback to a path here: a portal's answer must not make the launcher open a local
  // file.
  if (!protocol::is_ticket_link(input)) return NotALink{};
  return read_ticket_link(input);
}

std::optional<protocol::VeskDescriptor> read_ticket_descriptor_unverified(
    const protocol::SignedTicket& ticket) {
  // The payload is base64url over JSON. The view passed to the parser borrows these bytes, so
  // `json` has to outlive the call.
  const auto json = platform::base64url_decode(ticket.payload);
  if (!json) return std::nullopt;
  auto descriptor = protocol::parse_descriptor_json(
      std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
  if (!descriptor.ok()) return std::nullopt;
  return std::move(descriptor).value();
}

std::string describe_ticket_error(const TicketInputError& error) {
  // Each alternative needs a handler: a new one without a lambda here does not compile. Lambdas
  // that return a literal name std::string because std::visit wants one return type from all of
  // them.
  return std::visit(
      protocol::Overloaded{
          [](const EmptyInput&) -> std::string {
            return "Give the path to a ticket file, or paste a tavren:// link.";
          },
          [](const DamagedLink&) -> std::string {
            return "That ticket link is damaged, often from being cut short when copied. Copy "
                   "it again, or download the ticket file.";
          },
          [](const ReadFailed& failed) {
            return fmt::format("Could not read {}: {}", failed.path, failed.error);
          },
          [](const NotATicket& file) {
            return fmt::format(
                "{} is not a ticket. A ticket is the .tavren or .vesk file the portal downloads.",
                file.path);
          },
          [](const NotSigned&) -> std::string {
            return "That ticket is not signed, so Tavren will not open it. Connect again from "
                   "the portal; if this keeps happening, the portal needs updating.";
          },
          [](const NewerTicket& newer) {
            return fmt::format(
                "That ticket is in a newer format (version {}) than this copy of Tavren "
                "understands. Update Tavren.",
                newer.version);
          },
          [](const NotALink&) -> std::string {
            return "The portal answered with something that is not a ticket link, so Tavren "
                   "did not open it.";
          },
      },
      error);
}

}  // namespace tavren::desktop
