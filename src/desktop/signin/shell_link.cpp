/*
 * Stands between a link's text and the system shell. check_link tests the characters, then the
 * scheme, then the host, and wraps the unchanged text in a CheckedLink, the type open_in_shell
 * takes. Failures come back as sentences for the user, while the shell's own reason goes to the
 * debug log.
 */
#include "desktop/signin/shell_link.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "desktop/portal/web_url.hpp"
#include "env/log.hpp"

namespace tavren::desktop::signin {
namespace {

std::string_view scheme_of(LinkKind kind) {
  return kind == LinkKind::Browser ? "https" : "dcv";
}

std::string_view what_of(LinkKind kind) {
  return kind == LinkKind::Browser ? "that page" : "the DCV link";
}

bool is_link_character(char c) {
  constexpr std::string_view kMarks = "-._~:/?#[]@!$&'()*+,;=%";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kMarks.find(c) != std::string_view::npos;
}

Error refusal(LinkKind kind, std::string_view reason) {
  return Error(fmt::format("Tavren will not open {}: {}.", what_of(kind), reason));
}

}  // namespace

Result<CheckedLink> check_link(std::string_view text, LinkKind kind) {
  // Spaces, quotation marks, backslashes, control characters and bytes outside ASCII fail here. An
  // empty text passes and is refused by the scheme test.
  if (!std::all_of(text.begin(), text.end(), is_link_character)) {
    return refusal(kind, "the address has characters a link does not");
  }
  const std::string_view scheme = scheme_of(kind);
  if (!text.starts_with(scheme) || text.substr(scheme.size(), 3) != "://") {
    return refusal(kind, fmt::format("it does not begin {}://", scheme));
  }
  auto url = portal::parse_web_url(text);
  // The host is looked at only once parsing has succeeded.
  if (!url.ok() || !url->host || url->host->empty()) {
    return refusal(kind, "it names no computer");
  }
  return CheckedLink{std::string(text), kind};
}

Status open_in_shell(const CheckedLink& link, platform::ShellOpener& shell) {
  if (auto opened = shell.open(link.link); !opened.ok()) {
    log::debug(log::kSignInTarget, "the shell could not open a link",
               {{"why", opened.error().full()}});
    return Error(link.kind == LinkKind::Browser
                     ? fmt::format("{} could not open the browser.", shell.name())
                     : fmt::format("{} could not open the DCV link. Is the DCV client installed?",
                                   shell.name()));
  }
  return success();
}

}  // namespace tavren::desktop::signin
