#pragma once

#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/shell_open.hpp"

namespace tavren::desktop::signin {

// What a link handed to the shell may be: an https page, or a link for the DCV client.
enum class LinkKind { Browser, Dcv };

struct CheckedLink {
  std::string link;  // unchanged
  LinkKind kind = LinkKind::Browser;
};

// Refuses, with "Tavren will not open {what}: {reason}.", a link with characters a link
// does not have, of another scheme, or naming no computer, so that nothing else reaches the
// shell.
Result<CheckedLink> check_link(std::string_view text, LinkKind kind);

// Hands the link to the shell without waiting for what it opens.
Status open_in_shell(const CheckedLink& link,
                     platform::ShellOpener& shell = platform::system_shell_opener());

}  // namespace tavren::desktop::signin
