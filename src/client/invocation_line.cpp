/*
 * Renders an argument list for the log, masking a connect or capture credential by its position
 * and a ticket link by its form.
 */
#include "client/invocation_line.hpp"

#include "client/quoting.hpp"
#include "protocol/diagnostic.hpp"
#include "protocol/ticket/ticket_link.hpp"

namespace tavren::client {
namespace {

constexpr size_t kCredentialIndex = 4;  // program, command, broker, tenant, credential

bool names_credential(const std::vector<std::string>& args, size_t index) {
  return index == kCredentialIndex && args.size() > 1 &&
         (args[1] == "connect" || args[1] == "capture");
}

}  // namespace

std::string mask_ticket_link(const std::string& link) {
  const size_t data = link.find("://");
  size_t kept = data == std::string::npos ? 0 : data + 3;
  const size_t slash = link.find('/', kept);
  if (slash != std::string::npos) kept = slash + 1;
  return link.substr(0, kept) + std::string(protocol::kRedactionMark);
}

std::string describe_invocation(const std::vector<std::string>& args) {
  std::string out = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    // Tested before the link form, so a ticket link in the credential's place is masked whole.
    if (names_credential(args, i)) {
      out += protocol::kRedactionMark;
    } else if (protocol::is_ticket_link(args[i])) {
      out += quote_text(mask_ticket_link(args[i]));
    } else {
      out += quote_text(args[i]);
    }
  }
  return out + "]";
}

}  // namespace tavren::client
