/*
 * Turns typed text into a bare HTTPS origin: trim, add a missing scheme, parse, refuse what does
 * not fit, then rebuild from host and port alone. The first check that fails chooses the sentence.
 */
#include "desktop/portal/portal_address.hpp"

#include <fmt/format.h>

#include "desktop/portal/web_url.hpp"
#include "platform/text.hpp"

namespace tavren::desktop::portal {

std::string_view address_names_no_computer() {
  return "That address names no computer.";
}

Result<std::string> validate_portal_address(std::string_view typed) {
  const std::string_view trimmed = platform::trim_unicode_space(typed);
  if (trimmed.empty()) return Error("Type the portal's address, like portal.example.com.");
  const std::string text = trimmed.find("://") == std::string_view::npos
                               ? "https://" + std::string(trimmed)
                               : std::string(trimmed);
  auto url = parse_web_url(text);
  if (!url.ok()) return Error(fmt::format("That is not an address: {}.", url.error().message()));
  if (url->scheme != "https") {
    return Error("Tavren signs in over HTTPS only. Use an https:// address.");
  }
  if (!url->username.empty() || !url->password.empty()) {
    return Error("Leave any user name or password out of the address.");
  }
  if (!url->host || url->host->empty()) return Error(std::string(address_names_no_computer()));
  // Built anew from the parsed parts, which drops a path, query or fragment.
  std::string address = "https://" + *url->host;
  if (url->port) address += fmt::format(":{}", *url->port);
  return address;
}

}  // namespace tavren::desktop::portal
