#pragma once

#include <filesystem>
#include <string_view>

#include "platform/error.hpp"

namespace tavren::desktop {

// Writes the ticket a link carries to a new file only this user may read, in `folder`
// (made private first), so that the viewer is given a path instead of the credential
// itself, which every local user could read from its command line.
Result<std::filesystem::path> write_private_ticket_file(const std::filesystem::path& folder,
                                                        std::string_view link);

// Whether `name` is one that write_private_ticket_file gives.
bool is_private_ticket_file_name(std::string_view name);

}  // namespace tavren::desktop
